#pragma once
// MCP tool servers: the editable server the page sends, the registered server it
// receives, one tool as a server announces it, the tool as listed with its risk and
// whether it is allowed, the result of a server test and of an approved tool call. Plain data; the values
// of a server's environment keys live in the secret store, never here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/json_value.h"

namespace korvelt {

inline constexpr std::string_view kDefaultMcpTransport = "stdio";

struct McpServerInput {
  std::string name;
  std::string transport{kDefaultMcpTransport};  // free text; the commands settle "stdio" or "http"
  std::optional<std::string> url;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  bool enabled = false;
  std::vector<std::string> allowed_tools;
  bool allow_all_tools = false;
  std::vector<std::string> env_keys;
};

struct McpServer {
  std::string id;
  std::string name;
  std::string transport;
  std::optional<std::string> url;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  bool enabled = false;
  std::vector<std::string> allowed_tools;
  bool allow_all_tools = false;
  std::vector<std::string> env_keys;
  std::optional<std::string> last_error;
  std::optional<std::int64_t> last_connected_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// One tool as announced in a "tools/list" answer; held in memory only.
struct McpTool {
  std::string name;
  std::optional<std::string> description;
  std::optional<json::JsonValue> input_schema;  // exactly as announced, null included
};

struct McpToolInfo {
  std::string server_id;
  std::string server_name;
  std::string name;
  std::string qualified_name;  // "mcp_" + server id + "__" + tool name
  std::optional<std::string> description;
  std::string risk_class;  // a ToolRiskClass word
  bool requires_approval = false;
  bool allowed = false;
};

// The reply of a server test: the tools it announced (allowed or not), or why it failed.
struct McpTestResult {
  bool ok = false;
  std::vector<McpToolInfo> tools;
  std::optional<std::string> error;
};

// The reply of an approved tool call.
struct McpCallResult {
  bool ok = false;
  std::string output;
  bool redacted = false;
};

}  // namespace korvelt
