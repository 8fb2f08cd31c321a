/*
 * Lets the model ask for more read-only context and calls it again with the answers. run_tool_loop
 * takes names from the tool fences of a reply, answer_requests sends each to an MCP server or a
 * built-in tool and records the result, and the results join the user message of the next provider
 * call. It ends when a reply asks for nothing, when no request yields a result, after
 * kToolLoopIterations rounds, or on a failed record or provider call.
 */
#include "services/ai/tools/loop_exec.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/text.h"
#include "records/enum_names.h"
#include "services/ai/builtin_pattern.h"
#include "services/ai/fences.h"
#include "services/ai/mcp_plans.h"
#include "services/ai/prompt.h"
#include "services/risk/tool_risk.h"

namespace korvelt::ai {

namespace {

constexpr AiToolId kLoopTools[] = {AiToolId::kTerminalReadScrollback, AiToolId::kTerminalReadSelection,
                                   AiToolId::kHostReadMetadata, AiToolId::kMemorySearch};

// Captures a single line, so a fence holding two names does not match and each name needs its own
// fence.
const RE2& tool_fence_pattern() {
  static const auto regex = compile_builtin_pattern(R"((?s)```tool\s*\n([^\n]+)\s*\n```)", "valid tool fence regex");
  return *regex;
}

// A failing optional tool does not end the turn: the model is told it failed.
ToolResult failed_tool(std::string name, const AppError& error) {
  return {std::move(name), "failed: " + error.message, AiToolId::kHostReadMetadata};
}

// Nothing when the request is skipped; the result (possibly a failure) otherwise.
std::optional<ToolResult> answer_mcp_request(const ToolLoopRun& run, const std::string& name, bool& redacted) {
  const auto qualified = parse_qualified_tool_name(name);
  if (!qualified) return failed_tool(name, AppError::validation("Invalid MCP tool name."));
  if (!run.mcp) return std::nullopt;
  auto server = run.mcp->get_server(qualified->server_id);
  if (!server || !server_allows_tool(*server, qualified->tool_name)) return std::nullopt;
  if (tool_name_acts(qualified->tool_name)) return std::nullopt;
  // Never approved here: the call's own gate judges the description the server announces,
  // and refuses a tool not shown to read.
  auto called = run.mcp->call_tool(qualified->server_id, qualified->tool_name, json::JsonValue(nlohmann::json::object()), false);
  if (!called) return failed_tool(name, called.error());
  if (trim_text(called->output).empty()) return std::nullopt;
  // Replaces the context's flag for this one result, since the output came from the server and not
  // from the context.
  redacted = called->redacted;
  return ToolResult{name, std::move(called->output), AiToolId::kHostReadMetadata};
}

// A name has to be known, need no approval, be listed in kLoopTools and be allowed in the mode. A
// refused request is dropped silently, unlike a failed MCP call, which the model is told about.
std::optional<ToolResult> answer_builtin_request(const ToolLoopRun& run, const std::string& name) {
  const auto tool = find_ai_tool(name);
  if (!tool || tool->requires_approval || std::ranges::find(kLoopTools, tool->id) == std::end(kLoopTools) ||
      !tool_allowed_in_mode(run.context.mode, tool->id)) {
    return std::nullopt;
  }
  auto output = run_context_tool(tool->id, run.context);
  if (!output || trim_text(*output).empty()) return std::nullopt;
  return ToolResult{std::string(tool->name), std::move(*output), tool->id};
}

// A name asked for twice is answered and recorded twice.
Result<std::vector<ToolResult>> answer_requests(const ToolLoopRun& run, const std::vector<std::string>& names) {
  std::vector<ToolResult> results;
  for (const auto& name : names) {
    const bool is_mcp = name.size() >= 4 && name.starts_with("mcp_");
    bool redacted = run.trail.redacted;
    auto result = is_mcp ? answer_mcp_request(run, name, redacted) : answer_builtin_request(run, name);
    if (!result) continue;
    // An MCP result carries kHostReadMetadata merely as a tag, so its risk word is set here and
    // not looked up from that id.
    const std::string_view risk = is_mcp ? "read" : enum_name(ai_tool(result->tool).risk_class);
    // Working on a copy keeps one result's redaction flag out of the next row.
    RunTrail trail = run.trail;
    trail.redacted = redacted;
    if (auto recorded = trail.record(*result, risk); !recorded) return fail(recorded.error());
    results.push_back(std::move(*result));
  }
  return results;
}

}  // namespace

// The capture runs to the end of the line and takes trailing blanks with it; untrimmed, the name
// would miss in the tool lookup.
std::vector<std::string> extract_tool_requests(std::string_view reply) {
  std::vector<std::string> names;
  for (const auto& match : match_fences(reply, tool_fence_pattern())) names.push_back(trim_text(match.group1));
  return names;
}

// The loop stores this text back as the user message, so the results of round one are still
// present in round two.
std::string tool_results_follow_up(std::string_view user_message, const std::vector<ToolResult>& results) {
  std::string out = std::string(user_message) + "\n\nTool round results:\n";
  for (const auto& result : results) out += "\n[" + result.name + "]\n" + trim_text(result.output) + "\n";
  out +=
      "\nContinue analysis using the tool results above. Request more read tools with ```tool\\nname\\n``` if "
      "needed, or propose shell commands in separate bash fenced blocks.";
  return out;
}

// Once the rounds are used up, the last reply is returned as it stands, even if it still holds
// tool fences.
Result<ProviderReply> run_tool_loop(const ToolLoopRun& run, ProviderReply reply) {
  for (unsigned iteration = 0; iteration < kToolLoopIterations; ++iteration) {
    const auto names = extract_tool_requests(reply.text);
    if (names.empty()) break;
    auto results = answer_requests(run, names);
    if (!results) return fail(std::move(results.error()));
    if (results->empty()) break;
    run.turn.request.user_message = tool_results_follow_up(run.turn.request.user_message, *results);
    // Follow-up calls never stream.
    auto next = run.turn.call(false);
    if (!next) return fail(std::move(next.error()));
    reply = std::move(*next);
  }
  return reply;
}

}  // namespace korvelt::ai
