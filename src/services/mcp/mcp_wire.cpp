/*
 * Builds the outgoing JSON-RPC messages as text and reads the incoming ones. The texts carry no
 * line feed; the stdio client adds it when writing. On the way back is_reply_to picks the message
 * that answers a request, and reply_result then turns it into a value or an error.
 */
#include "services/mcp/mcp_wire.h"

#include <nlohmann/json.hpp>

#include "records/json/json_writer.h"

namespace korvelt::mcp {

std::string request_text(std::uint64_t id, std::string_view method, const nlohmann::json& params) {
  json::JsonWriter writer;
  // The envelope's keys are written by hand in sorted order, so a new member has to go in at its
  // alphabetical place.
  writer.begin_object().member("id", id).member("jsonrpc", "2.0").member("method", method).key("params");
  writer.free_value(params).end_object();
  return writer.take();
}

// Has no "id", which in JSON-RPC means that no reply will come, so nobody may wait for one.
std::string notification_text(std::string_view method, const nlohmann::json& params) {
  json::JsonWriter writer;
  writer.begin_object().member("jsonrpc", "2.0").member("method", method).key("params");
  writer.free_value(params).end_object();
  return writer.take();
}

json::JsonValue initialize_params() {
  return json::JsonValue(nlohmann::json{
      {"protocolVersion", kProtocolVersion},
      {"capabilities", nlohmann::json::object()},
      {"clientInfo", {{"name", kClientName}, {"version", kClientVersion}}},
  });
}

Result<json::JsonValue> reply_result(const nlohmann::json& reply) {
  if (!reply.is_object()) return json::JsonValue();
  // Looked at before "result", so a reply carrying both fails.
  if (const auto error = reply.find("error"); error != reply.end()) {
    if (error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string()) return fail(AppError::setup(message->get<std::string>()));
    }
    return fail(AppError::setup("MCP tool error"));
  }
  const auto result = reply.find("result");
  return result == reply.end() ? json::JsonValue() : json::JsonValue(*result);
}

// The "method" test matters because a server numbers its own requests and may use the same id. The
// id must be an unsigned integer: for request 7, "7" as a string does not match.
bool is_reply_to(const nlohmann::json& message, std::uint64_t id) {
  if (!message.is_object() || message.contains("method")) return false;
  const auto found = message.find("id");
  return found != message.end() && found->is_number_unsigned() && found->get<std::uint64_t>() == id;
}

}  // namespace korvelt::mcp
