#pragma once
// What the MCP client does with a server's tools: asks each enabled server for its list
// and describes every tool with its qualified name, risk class and whether the server's
// policy allows it; tests one server and records the outcome; and calls one tool under
// its gates, handing back its answer as plain text with secrets redacted. Each operation
// opens its own short sessions, one server after another. Safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/app_error.h"
#include "records/json/json_value.h"
#include "records/mcp_records.h"

namespace korvelt {

class McpBridge;
struct McpServer;

namespace db {
class DbPool;
}

// One session: connect, handshake, "tools/list", close.
Result<std::vector<McpTool>> list_mcp_tools(const McpBridge& bridge, const McpServer& server);

// The names the organization blocks, bare or qualified; none without a policy row.
Result<std::vector<std::string>> organization_blocked_mcp_tools(const db::DbPool& pool);

// In the server's order; "allowed" needs the server enabled, the exact bare name
// allow-listed (or every tool allowed) and not blocked by the organization.
std::vector<McpToolInfo> describe_mcp_tools(const std::vector<McpTool>& tools, const McpServer& server,
                                            const std::vector<std::string>& blocked);

// The allowed tools of every enabled server, servers by name. A server that fails costs
// only its own tools.
Result<std::vector<McpToolInfo>> list_enabled_mcp_tools(const McpBridge& bridge);

// Any server, enabled or not: its tools (allowed or not) or why it failed, which is also
// stored as the server's connection result.
Result<McpTestResult> test_mcp_server(const McpBridge& bridge, std::string_view server_id);

// The gates, in order, each before the server is contacted: the server is enabled; the
// bare tool name is allow-listed (or every tool is); the organization does not block it
// (VALIDATION each); and a tool that is not a plain read by its name was approved
// (FORBIDDEN). Then one session: unapproved, "tools/list" first, and FORBIDDEN when the
// tool's announced description says it changes something; then one "tools/call".
// `approved` is set only for a call the user approved through a recorded plan.
Result<McpCallResult> call_mcp_tool(const McpBridge& bridge, std::string_view server_id, std::string_view tool_name,
                                    const json::JsonValue& arguments, bool approved);

// The texts of the result's "content" items (other items as compact JSON) joined by line
// feeds; the whole result as compact JSON when there are none.
std::string flatten_mcp_tool_content(const nlohmann::json& result);

}  // namespace korvelt
