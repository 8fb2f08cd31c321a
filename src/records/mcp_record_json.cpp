/*
 * Converts MCP records to and from JSON. Server input is read, and servers, tools, test results
 * and call results are written, through field tables that must be declared before the functions
 * using them. A tool description is instead picked apart by hand in read_mcp_tool, which tolerates
 * unknown or malformed optional parts and reports an unusable element as an empty optional,
 * without a message.
 */
#include "records/mcp_record_json.h"

#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// Input only, so the third arguments concern reading. It is separate from the McpServer table
// below: a setting that is both accepted and shown needs a row in each, and the keys should agree.
template <>
struct RecordDescriptor<McpServerInput> {
  static constexpr std::string_view kName = "McpServerInput";
  static constexpr std::tuple kFields{
      field("name", &McpServerInput::name),
      field("transport", &McpServerInput::transport, defaults_to(kDefaultMcpTransport)),
      field("url", &McpServerInput::url),
      field("command", &McpServerInput::command),
      field("args", &McpServerInput::args, kByDefault),
      field("cwd", &McpServerInput::cwd),
      field("enabled", &McpServerInput::enabled, kByDefault),
      field("allowedTools", &McpServerInput::allowed_tools, kByDefault),
      field("allowAllTools", &McpServerInput::allow_all_tools, kByDefault),
      field("envKeys", &McpServerInput::env_keys, kByDefault),
  };
};

// Written, never read here, so no row carries a default. Every key is emitted each time; a member
// that is an empty optional becomes null, and an empty vector becomes [].
template <>
struct RecordDescriptor<McpServer> {
  static constexpr std::string_view kName = "McpServer";
  static constexpr std::tuple kFields{
      field("id", &McpServer::id),
      field("name", &McpServer::name),
      field("transport", &McpServer::transport),
      field("url", &McpServer::url),
      field("command", &McpServer::command),
      field("args", &McpServer::args),
      field("cwd", &McpServer::cwd),
      field("enabled", &McpServer::enabled),
      field("allowedTools", &McpServer::allowed_tools),
      field("allowAllTools", &McpServer::allow_all_tools),
      field("envKeys", &McpServer::env_keys),
      field("lastError", &McpServer::last_error),
      field("lastConnectedAt", &McpServer::last_connected_at),
      field("createdAt", &McpServer::created_at),
      field("updatedAt", &McpServer::updated_at),
  };
};

template <>
struct RecordDescriptor<McpToolInfo> {
  static constexpr std::string_view kName = "McpToolInfo";
  static constexpr std::tuple kFields{
      field("serverId", &McpToolInfo::server_id),
      field("serverName", &McpToolInfo::server_name),
      field("name", &McpToolInfo::name),
      field("qualifiedName", &McpToolInfo::qualified_name),
      field("description", &McpToolInfo::description),
      field("riskClass", &McpToolInfo::risk_class),
      field("requiresApproval", &McpToolInfo::requires_approval),
      field("allowed", &McpToolInfo::allowed),
  };
};

template <>
struct RecordDescriptor<McpTestResult> {
  static constexpr std::string_view kName = "McpTestResult";
  static constexpr std::tuple kFields{
      field("ok", &McpTestResult::ok),
      field("tools", &McpTestResult::tools),
      field("error", &McpTestResult::error),
  };
};

template <>
struct RecordDescriptor<McpCallResult> {
  static constexpr std::string_view kName = "McpCallResult";
  static constexpr std::tuple kFields{
      field("ok", &McpCallResult::ok),
      field("output", &McpCallResult::output),
      field("redacted", &McpCallResult::redacted),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, McpServerInput& out) { return records::read_record(value, out); }

void write_json(json::JsonWriter& writer, const McpServer& server) { records::write_record(writer, server); }
void write_json(json::JsonWriter& writer, const McpToolInfo& tool) { records::write_record(writer, tool); }
void write_json(json::JsonWriter& writer, const McpTestResult& result) { records::write_record(writer, result); }
void write_json(json::JsonWriter& writer, const McpCallResult& result) { records::write_record(writer, result); }

// Only a string name is required, and an empty one is accepted. For example,
// {"name":"x","description":5} gives a tool named x whose description keeps its initial value.
std::optional<McpTool> read_mcp_tool(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto name = element.find("name");
  // The end test must stay first, since the iterator may not be dereferenced when the key is
  // absent.
  if (name == element.end() || !name->is_string()) return std::nullopt;
  McpTool tool;
  tool.name = name->get<std::string>();
  // A description of the wrong type is ignored rather than costing the whole tool.
  if (const auto description = element.find("description");
      description != element.end() && description->is_string()) {
    tool.description = description->get<std::string>();
  }
  // The schema is taken over whatever its JSON type, so an explicit null counts as present; only a
  // missing key leaves the member at its initial value.
  if (const auto schema = element.find("inputSchema"); schema != element.end()) {
    tool.input_schema = json::JsonValue(*schema);
  }
  return tool;
}

}  // namespace korvelt
