/*
 * Joins the server registry, the organization's block list and the risk classifier around short
 * MCP sessions. Listing, testing and calling all reach a server through with_session, which
 * connects, shakes hands, runs one piece of work and closes. A call first passes check_call_gates,
 * which needs no session; an unapproved one is then judged again inside the session by
 * check_announced_risk, just ahead of the "tools/call". The answer is flattened to text and
 * redacted before it is handed back. Registry row and block list are read anew by each operation,
 * so a policy change takes effect on the next one.
 */
#include "services/mcp/mcp_tools.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "records/enum_names.h"
#include "records/json/json_writer.h"
#include "records/list_filters.h"
#include "services/mcp/mcp_bridge.h"
#include "services/mcp/transport.h"
#include "services/redaction/redact.h"
#include "services/risk/tool_risk.h"
#include "storage/repositories/enterprise_org_repository.h"
#include "storage/repositories/mcp_servers_repository.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

// A bare entry blocks the tool on whichever server offers it, a qualified entry on this server
// alone. The comparison is exact, letter case included.
bool blocks(const std::vector<std::string>& blocked, std::string_view server_id, std::string_view tool_name) {
  const std::string qualified = qualified_tool_name(server_id, tool_name);
  return std::ranges::any_of(blocked, [&](const std::string& name) { return name == tool_name || name == qualified; });
}

bool allow_listed(const McpServer& server, std::string_view tool_name) {
  return server.allow_all_tools || std::ranges::find(server.allowed_tools, tool_name) != server.allowed_tools.end();
}

// Serves flatten_mcp_tool_content for whatever is not plain text.
std::string compact(const nlohmann::json& value) {
  json::JsonWriter writer;
  writer.free_value(value);
  return writer.take();
}

// One session around `work`; a failed step drops the session, which ends the server.
template <typename Work>
auto with_session(const McpBridge& bridge, const McpServer& server, Work work) -> decltype(work(std::declval<McpTransport&>())) {
  auto session = connect_mcp_transport(server, bridge.services());
  if (!session) return fail(std::move(session.error()));
  if (auto ready = mcp_initialize(*session); !ready) return fail(std::move(ready.error()));
  // The result is returned after the session is gone, so `work` must hand back values of its own
  // and nothing that points into the session.
  auto done = work(*session);
  if (done) close_mcp_transport(std::move(*session));
  return done;
}

AppError needs_approval() { return AppError::forbidden("Mutating MCP tools require explicit approval."); }

// The order decides which error the caller sees. The row's own checks come first because they need
// no further read; the block list is fetched from the database only for a tool the server's policy
// lets through.
Result<void> check_call_gates(const McpBridge& bridge, const McpServer& server, std::string_view tool_name,
                              bool approved) {
  if (!server.enabled) return fail(AppError::validation("Enable this MCP server before calling tools."));
  if (!allow_listed(server, tool_name)) {
    return fail(AppError::validation("Tool is not allow-listed for this MCP server."));
  }
  auto blocked = organization_blocked_mcp_tools(bridge.pool());
  // A policy that cannot be read refuses the call; it is not taken as "nothing blocked".
  if (!blocked) return fail(std::move(blocked.error()));
  if (blocks(*blocked, server.id, tool_name)) {
    return fail(AppError::validation("Organization policy blocks the MCP tool '" + std::string(tool_name) + "'."));
  }
  // No description makes a name that acts read, so such a name is refused here, before
  // the server is started.
  if (tool_name_acts(tool_name) && !approved) return fail(needs_approval());
  // For an unapproved call this is only half the verdict: a harmless name may still carry a
  // description that needs approval, which check_announced_risk finds out.
  return {};
}

// An unapproved call is judged with the description the server announces for the tool, as
// the catalogue judged it; a tool the server does not list is judged by its name alone.
Result<void> check_announced_risk(McpTransport& session, std::string_view tool_name) {
  // Costs an unapproved call one more round trip, in the same session that would run the tool, so
  // the description judged is the one this session announces.
  auto tools = list_tools(session);
  if (!tools) return fail(std::move(tools.error()));
  // The first entry with the name counts; a later duplicate is not looked at.
  const auto tool = std::ranges::find(*tools, tool_name, &McpTool::name);
  const auto verdict =
      tool == tools->end() ? classify_tool_risk(tool_name) : classify_tool_risk(tool->name, tool->description);
  if (verdict.requires_approval) return fail(needs_approval());
  return {};
}

}  // namespace

Result<std::vector<std::string>> organization_blocked_mcp_tools(const db::DbPool& pool) {
  auto org = get_enterprise_org(pool);
  if (!org) {
    // Without a policy row nothing is blocked.
    if (std::string_view(org.error().code) == error_code::kNotFound) return std::vector<std::string>{};
    // Any other error must reach the caller: an empty list here would lift the organization's
    // blocks whenever the read fails.
    return fail(std::move(org.error()));
  }
  return std::move(org->blocked_tools);
}

Result<std::vector<McpTool>> list_mcp_tools(const McpBridge& bridge, const McpServer& server) {
  return with_session(bridge, server, [](McpTransport& session) { return list_tools(session); });
}

// Disallowed tools stay in the list with a false last member, so a test can show them. Approval is
// judged apart from that: a tool may be allowed and still need approval.
std::vector<McpToolInfo> describe_mcp_tools(const std::vector<McpTool>& tools, const McpServer& server,
                                            const std::vector<std::string>& blocked) {
  std::vector<McpToolInfo> described;
  described.reserve(tools.size());
  for (const auto& tool : tools) {
    const auto verdict = classify_tool_risk(tool.name, tool.description);
    const bool allowed = server.enabled && allow_listed(server, tool.name) && !blocks(blocked, server.id, tool.name);
    described.push_back({server.id, server.name, tool.name, qualified_tool_name(server.id, tool.name),
                         tool.description, std::string(enum_name(verdict.risk_class)), verdict.requires_approval,
                         allowed});
  }
  return described;
}

// Failing to read the registry or the block list fails the whole listing, while a failing server
// is skipped. With no server enabled the result is an empty list, not an error.
Result<std::vector<McpToolInfo>> list_enabled_mcp_tools(const McpBridge& bridge) {
  auto servers = list_mcp_servers(bridge.pool());
  if (!servers) return fail(std::move(servers.error()));
  auto blocked = organization_blocked_mcp_tools(bridge.pool());
  if (!blocked) return fail(std::move(blocked.error()));
  std::vector<McpToolInfo> listed;
  for (const auto& server : *servers) {
    if (!server.enabled) continue;
    // Servers are asked in turn, so a slow one delays those after it.
    auto tools = list_mcp_tools(bridge, server);
    if (!tools) continue;  // one server that fails costs only its own tools
    auto described = describe_mcp_tools(*tools, server, *blocked);
    listed.insert(listed.end(), std::make_move_iterator(described.begin()), std::make_move_iterator(described.end()));
  }
  return keep_allowed_mcp_tools(std::move(listed));
}

// A server that fails is still a successful Result, with false and the message inside. The outer
// error is kept for trouble on our side: an unknown id, an unreadable policy or an outcome that
// could not be stored.
Result<McpTestResult> test_mcp_server(const McpBridge& bridge, std::string_view server_id) {
  auto server = get_mcp_server(bridge.pool(), server_id);
  if (!server) return fail(std::move(server.error()));
  auto blocked = organization_blocked_mcp_tools(bridge.pool());
  if (!blocked) return fail(std::move(blocked.error()));
  auto tools = list_mcp_tools(bridge, *server);
  McpTestResult result;
  std::optional<std::string> error;
  if (tools) {
    result = {true, describe_mcp_tools(*tools, *server, *blocked), std::nullopt};
  } else {
    // The one message goes both into the answer and into the registry; on success `error` stays
    // empty and that is what gets recorded.
    error = tools.error().message;
    result = {false, {}, error};
  }
  // Stored before answering, so a caller that gets a result knows the registry holds the same
  // outcome; if storing fails, the tools found are not returned.
  if (auto stored = record_mcp_connection_result(bridge.pool(), server->id, error); !stored) {
    return fail(std::move(stored.error()));
  }
  return result;
}

Result<McpCallResult> call_mcp_tool(const McpBridge& bridge, std::string_view server_id, std::string_view tool_name,
                                    const json::JsonValue& arguments, bool approved) {
  auto server = get_mcp_server(bridge.pool(), server_id);
  if (!server) return fail(std::move(server.error()));
  if (auto gates = check_call_gates(bridge, *server, tool_name, approved); !gates) return fail(std::move(gates.error()));
  // An approved call skips the listing and goes straight to "tools/call". A refusal inside the
  // lambda counts as failed work, so the session is dropped and the tool is never called.
  auto answer = with_session(bridge, *server, [&](McpTransport& session) -> Result<json::JsonValue> {
    if (!approved) {
      if (auto gate = check_announced_risk(session, tool_name); !gate) return fail(std::move(gate.error()));
    }
    return call_tool(session, tool_name, arguments);
  });
  if (!answer) return fail(std::move(answer.error()));
  // Flattening comes first so that redaction sees the final text, including items that were turned
  // into JSON. The last member tells the caller whether anything was matched.
  auto redacted = redact_secrets(flatten_mcp_tool_content(answer->get()));
  return McpCallResult{true, std::move(redacted.text), !redacted.matches.empty()};
}

// For example, content [{"text":"a"},{"type":"image"}] gives a, a line feed, then
// {"type":"image"}. An empty "text" still counts as a piece, so [{"text":""}] gives an empty
// string, whereas an empty array or a missing "content" gives the whole result as JSON.
std::string flatten_mcp_tool_content(const nlohmann::json& result) {
  std::vector<std::string> pieces;
  if (result.is_object()) {
    const auto content = result.find("content");
    if (content != result.end() && content->is_array()) {
      for (const auto& item : *content) {
        const auto text = item.is_object() ? item.find("text") : item.end();
        // is_object is tested before the iterator is used, so a bare string item such as "hi"
        // falls through to JSON and keeps its quotes.
        pieces.push_back(item.is_object() && text != item.end() && text->is_string() ? text->get<std::string>()
                                                                                     : compact(item));
      }
    }
  }
  if (pieces.empty()) return compact(result);
  std::string joined = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) joined.append("\n").append(pieces[i]);
  return joined;
}

}  // namespace korvelt
