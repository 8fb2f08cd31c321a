/*
 * Answers the assistant's MCP requests by passing them on to the MCP client's functions. Reading
 * stored servers needs only the bridge's pool; listing and calling tools take the bridge itself.
 */
#include "services/ai/mcp_bridge_access.h"

#include "services/mcp/mcp_bridge.h"
#include "services/mcp/mcp_tools.h"
#include "storage/repositories/mcp_servers_repository.h"

namespace korvelt::ai {

Result<std::vector<McpServer>> BridgeMcpAccess::list_servers() const { return list_mcp_servers(bridge_->pool()); }

Result<McpServer> BridgeMcpAccess::get_server(std::string_view id) const { return get_mcp_server(bridge_->pool(), id); }

Result<std::vector<McpToolInfo>> BridgeMcpAccess::list_tools(const McpServer& server) const {
  // Read before the server is contacted; a failed read fails the listing instead of counting as
  // nothing blocked.
  auto blocked = organization_blocked_mcp_tools(bridge_->pool());
  if (!blocked) return fail(std::move(blocked.error()));
  auto tools = list_mcp_tools(*bridge_, server);
  if (!tools) return fail(std::move(tools.error()));
  return describe_mcp_tools(*tools, server, *blocked);
}

Result<McpCallResult> BridgeMcpAccess::call_tool(std::string_view server_id, std::string_view tool_name,
                                                 const json::JsonValue& arguments, bool approved) const {
  // Checks nothing here: the approval flag goes on unchanged to call_mcp_tool.
  return call_mcp_tool(*bridge_, server_id, tool_name, arguments, approved);
}

}  // namespace korvelt::ai
