#pragma once
// The assistant's MCP access over the program's McpBridge: stored servers from the
// registry, a live server's described tools, and gated tool calls, each through the MCP
// client's own operations. Immutable; safe from any thread.

#include <memory>

#include "services/ai/mcp_access.h"

namespace korvelt {
class McpBridge;
}

namespace korvelt::ai {

class BridgeMcpAccess final : public AssistantMcp {
 public:
  explicit BridgeMcpAccess(std::shared_ptr<const McpBridge> bridge) : bridge_(std::move(bridge)) {}

  Result<std::vector<McpServer>> list_servers() const override;
  Result<McpServer> get_server(std::string_view id) const override;
  Result<std::vector<McpToolInfo>> list_tools(const McpServer& server) const override;
  Result<McpCallResult> call_tool(std::string_view server_id, std::string_view tool_name,
                                  const json::JsonValue& arguments, bool approved) const override;

 private:
  std::shared_ptr<const McpBridge> bridge_;
};

}  // namespace korvelt::ai
