#pragma once
// Port forwards of a saved host: the editable rule the page sends, the stored rule and
// the report of a forward running inside a live session. Plain data.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/enum_names.h"

namespace korvelt {

enum class PortForwardKind { kLocal, kRemote, kDynamic };

template <>
struct EnumNames<PortForwardKind> {
  static constexpr std::array<std::string_view, 3> kNames{"local", "remote", "dynamic"};
};

inline constexpr std::string_view kDefaultBindHost = "127.0.0.1";

struct PortForwardInput {
  std::string host_id;
  std::string label;
  PortForwardKind kind = PortForwardKind::kLocal;
  std::string bind_host{kDefaultBindHost};
  std::uint16_t bind_port = 0;
  std::optional<std::string> target_host;
  std::optional<std::uint16_t> target_port;
  bool enabled = false;
};

struct PortForwardRule {
  std::string id;
  std::string host_id;
  std::string label;
  PortForwardKind kind = PortForwardKind::kLocal;
  std::string bind_host;
  std::uint16_t bind_port = 0;
  std::optional<std::string> target_host;
  std::optional<std::uint16_t> target_port;
  bool enabled = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct PortForwardStatus {
  std::string forward_id;
  std::string label;
  PortForwardKind kind = PortForwardKind::kLocal;
  std::string bind_host;
  std::uint16_t bind_port = 0;
  std::optional<std::string> target_host;
  std::optional<std::uint16_t> target_port;
  std::string status;  // "active" for every forward that started
  std::optional<std::string> error;
};

}  // namespace korvelt
