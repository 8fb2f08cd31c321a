/*
 * Turns the mcp fences of a reply into plan cards without calling any tool. For each fence
 * extract_mcp_plans parses the tool name, looks up the server, checks that it allows the tool and
 * asks for the risk verdict; a fence that fails a step is dropped without an error. The tool lists
 * fetched for the verdicts are shared by all fences of one reply and then discarded.
 */
#include "services/ai/mcp_plans.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "base/clock.h"
#include "base/text.h"
#include "records/json/json_value.h"
#include "records/json/json_writer.h"
#include "services/ai/builtin_pattern.h"
#include "services/ai/fences.h"
#include "services/risk/tool_risk.h"

namespace korvelt::ai {

namespace {

// Compiled once, on the first call. Group 1 is the line with the tool name and group 2 the
// arguments, which may span lines and end at the first closing fence on a new line. There must be
// a line between name and closing fence, though it may be blank.
const RE2& mcp_fence_pattern() {
  static const auto regex = compile_builtin_pattern(R"((?s)```mcp\s*\n([^\n]+)\n(.*?)\n```)", "valid mcp fence regex");
  return *regex;
}

// Only the destructive and mutating classes are shown as they are; a tool that needs approval for
// another reason appears as external network.
ToolRiskClass card_risk(ToolRiskClass risk) {
  if (risk == ToolRiskClass::kDestructive || risk == ToolRiskClass::kMutate) return risk;
  return ToolRiskClass::kExternalNetwork;
}

AiPlan mcp_card(const McpServer& server, const QualifiedToolName& name, ToolRiskClass risk, std::string arguments) {
  AiPlan plan;
  plan.id = new_uuid();
  plan.title = "MCP: " + name.tool_name + " on " + server.name;
  plan.target = PlanTarget{"mcp", std::nullopt, server.name, std::nullopt};
  // The arguments are copied here and moved into mcp_arguments_json at the end; moving them
  // already here would leave that field empty.
  plan.action = PlanAction{new_uuid(), arguments, "Call MCP tool `" + name.tool_name + "`", card_risk(risk),
                           {"Mutating MCP tool \u2014 requires explicit approval.", "Server: " + server.name}};
  // Each call is a plan of its own: step 1 of 1 in a group with a fresh id.
  plan.step_index = 1;
  plan.step_count = 1;
  plan.plan_group_id = new_uuid();
  plan.plan_kind = "mcp";
  plan.mcp_server_id = name.server_id;
  plan.mcp_tool_name = name.tool_name;
  plan.mcp_arguments_json = std::move(arguments);
  return plan;
}

using AnnouncedTools = std::map<std::string, std::vector<McpToolInfo>, std::less<>>;

// The verdict of the one tool rule. Unless the name itself acts, what its server announces
// decides (the catalogue shows that), so the server's list is asked once per reply;
// without it the name alone decides.
ToolClassification tool_verdict(const AssistantMcp& mcp, const McpServer& server, const std::string& tool_name,
                                AnnouncedTools& announced) {
  const auto by_name = classify_tool_risk(tool_name);
  if (tool_name_acts(tool_name)) return by_name;
  auto listed = announced.find(server.id);
  if (listed == announced.end()) {
    auto tools = mcp.list_tools(server);
    // A failed listing is kept as an empty list, so a server that does not answer is asked once,
    // not once per fence, and its tools are judged by name.
    listed = announced.emplace(server.id, tools ? std::move(*tools) : std::vector<McpToolInfo>{}).first;
  }
  const auto tool = std::ranges::find(listed->second, tool_name, &McpToolInfo::name);
  return tool == listed->second.end() ? by_name : classify_tool_risk(tool->name, tool->description);
}

}  // namespace

bool server_allows_tool(const McpServer& server, std::string_view tool_name) {
  // A disabled server allows nothing, even with allow_all_tools set.
  return server.enabled && (server.allow_all_tools || std::ranges::find(server.allowed_tools, tool_name) !=
                                                          server.allowed_tools.end());
}

std::string canonical_mcp_arguments(std::string_view text) {
  const std::string trimmed = trim_text(text);
  if (!trimmed.starts_with('{')) return "{}";
  // Parses with exceptions off, so malformed text comes back as a discarded value. Key order and
  // spacing of the reply are lost on purpose of the compact form: {"b": 1, "a": 2} becomes
  // {"a":2,"b":1}.
  auto parsed = nlohmann::json::parse(trimmed, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || json::nests_deeper_than(parsed, json::kMaxNestingDepth)) {
    return "{}";
  }
  // A value the writer throws on also ends as "{}", so the caller gets a JSON object in every
  // case.
  try {
    json::JsonWriter writer;
    writer.free_value(parsed);
    return writer.take();
  } catch (const std::exception&) {
    return "{}";
  }
}

std::vector<AiPlan> extract_mcp_plans(std::string_view reply, const std::string& conversation_id,
                                      const std::string& run_id, const AssistantMcp* mcp) {
  // One time for all cards of the reply, 0 when the clock cannot be read.
  const std::int64_t created_at = now_unix_seconds().value_or(0);
  std::vector<AiPlan> plans;
  AnnouncedTools announced;
  for (const auto& match : match_fences(reply, mcp_fence_pattern())) {
    const auto name = parse_qualified_tool_name(trim_text(match.group1));
    if (!name || !mcp) continue;
    auto server = mcp->get_server(name->server_id);
    // Comes before the verdict, so a server that is disabled or does not allow the tool is not
    // contacted for its list.
    if (!server || !server_allows_tool(*server, name->tool_name)) continue;
    const auto classification = tool_verdict(*mcp, *server, name->tool_name, announced);
    // A call that needs no approval gets no card.
    if (!classification.requires_approval) continue;
    auto plan = mcp_card(*server, *name, classification.risk_class, canonical_mcp_arguments(match.group2));
    plan.conversation_id = conversation_id;
    plan.run_id = run_id;
    plan.created_at = created_at;
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace korvelt::ai
