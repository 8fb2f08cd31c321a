#pragma once
// Plan cards for MCP tool calls that may change something: each ```mcp fence of the final
// reply (qualified tool name, then JSON arguments) naming an enabled server that allows
// the tool and a tool that needs approval (by its name and the description its server
// announces) becomes one card; it runs only when the user approves it. Reads the MCP
// servers through the assistant's MCP access.

#include <string>
#include <string_view>
#include <vector>

#include "records/ai_run_records.h"
#include "services/ai/mcp_access.h"

namespace korvelt::ai {

std::vector<AiPlan> extract_mcp_plans(std::string_view reply, const std::string& conversation_id,
                                      const std::string& run_id, const AssistantMcp* mcp);

// The arguments as compact JSON with keys in ascending order; "{}" for anything that is
// not a JSON object.
std::string canonical_mcp_arguments(std::string_view text);

// A server that is enabled and allows the tool by name (or allows all).
bool server_allows_tool(const McpServer& server, std::string_view tool_name);

}  // namespace korvelt::ai
