#pragma once
// Local terminals as the page sees them: the terminal's summary and the payloads of the
// four local: events. Plain data, written only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "records/enum_names.h"

namespace korvelt {

enum class LocalPtyStatus { kStarting, kRunning, kExited, kFailed };

template <>
struct EnumNames<LocalPtyStatus> {
  static constexpr std::array<std::string_view, 4> kNames{"starting", "running", "exited", "failed"};
};

struct LocalPtySessionInfo {
  std::string id;
  std::string title;
  std::string shell;
  LocalPtyStatus status = LocalPtyStatus::kStarting;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct LocalDataEvent {
  std::string session_id;
  Base64Text data;  // one read
};

struct LocalStatusEvent {
  std::string session_id;
  LocalPtyStatus status = LocalPtyStatus::kStarting;
};

struct LocalErrorEvent {
  std::string session_id;
  std::string message;
};

struct LocalRemovedEvent {
  std::string session_id;
};

}  // namespace korvelt
