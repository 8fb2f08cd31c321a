#pragma once
// The JSON-RPC messages of an MCP session: requests and notifications in their wire form
// (compact, members of every object in ascending byte order of their keys), the handshake
// params, and the rule that takes a request's result out of its reply. Pure; safe from
// any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/app_error.h"
#include "records/json/json_value.h"

namespace korvelt::mcp {

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kClientName = "korvelt-terminal";
inline constexpr std::string_view kClientVersion = "1.1.0";

std::string request_text(std::uint64_t id, std::string_view method, const nlohmann::json& params);
std::string notification_text(std::string_view method, const nlohmann::json& params);

// {"capabilities":{},"clientInfo":{"name":..,"version":..},"protocolVersion":..}
json::JsonValue initialize_params();

// An "error" member fails with SETUP and its text "message" ("MCP tool error" without
// one); otherwise the "result" member, or null.
Result<json::JsonValue> reply_result(const nlohmann::json& reply);

// Over stdio, what one line of the server's output is to the request with `id`: lines
// with a "method" (the server's own notifications and requests) and replies to other
// ids are skipped.
bool is_reply_to(const nlohmann::json& message, std::uint64_t id);

}  // namespace korvelt::mcp
