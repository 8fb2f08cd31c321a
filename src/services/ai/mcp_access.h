#pragma once
// What the chat run needs of the MCP client, and nothing more: the stored servers, one
// server by id, the described tools of a live server (connect, initialize, "tools/list",
// close; qualified names and risk from classify_tool_risk), and one tool call with its
// gates. The MCP bridge provides it; the orchestrator holds it as a shared reference and
// may hold none, in which case no MCP server is reachable. Implementations are called
// from any worker and must be safe to share.

#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/json/json_value.h"
#include "records/mcp_records.h"

namespace korvelt::ai {

class AssistantMcp {
 public:
  virtual ~AssistantMcp() = default;

  // Every stored server, by name ignoring case.
  virtual Result<std::vector<McpServer>> list_servers() const = 0;
  // NOT_FOUND "MCP server was not found." for an unknown id.
  virtual Result<McpServer> get_server(std::string_view id) const = 0;
  // The tools of one enabled server; any failure (start, handshake, listing, close) fails.
  virtual Result<std::vector<McpToolInfo>> list_tools(const McpServer& server) const = 0;
  // Gates, connect, "tools/call"; the output joined and redacted.
  virtual Result<McpCallResult> call_tool(std::string_view server_id, std::string_view tool_name,
                                          const json::JsonValue& arguments, bool approved) const = 0;
};

}  // namespace korvelt::ai
