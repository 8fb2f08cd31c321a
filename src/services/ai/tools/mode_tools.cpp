/*
 * Gathers text for a chat prompt from the store and the MCP servers and hands it back as
 * ToolResult values tagged as host metadata. Reading and wording are split: the timeline and
 * catalog functions fetch, then pass plain lists to a formatter that touches no store.
 * docs_search_tool_result gets its runbooks through match_runbooks, so both share one matching
 * rule. A failed read of events, documents or runbooks is returned as an error, while a failed
 * audit read only shortens the answer. No state is kept between calls.
 */
#include "services/ai/tools/mode_tools.h"

#include "base/text.h"
#include "base/utf8.h"
#include "records/list_filters.h"
#include "services/ai/store/runbook_store.h"
#include "services/ai/store/timeline_store.h"

namespace korvelt::ai {

namespace {

constexpr std::uint32_t kTimelineEvents = 80;
constexpr std::size_t kTimelineCommands = 12;
constexpr std::size_t kDetailCharacters = 240;

// Times below 1 count as not recorded, so 0 and -5 both give "unknown". Other values are printed
// as the stored number, not as a date.
std::string time_text(std::int64_t at) { return at >= 1 ? std::to_string(at) : std::string("unknown"); }

// Events are written in the order given, so the caller decides whether the oldest comes first. An
// empty list still gets the heading, with "0 events", followed by a hint on what creates events.
std::string timeline_text(const std::string& session_id, const std::vector<TimelineEvent>& events) {
  std::string out = "Session timeline (" + session_id + ", " + std::to_string(events.size()) + " events):\n\n";
  if (events.empty()) {
    return out + "No timeline events recorded yet for this session.\nEvents are captured when you chat, approve plans, "
                 "or run commands.\n";
  }
  for (const auto& e : events) {
    out += "- [" + time_text(e.created_at) + "] " + e.title + " (" + e.event_type + ")";
    if (e.command) out += " \u00b7 cmd=" + *e.command;
    out += "\n";
    // substr counts bytes while the limit counts characters, so utf8_prefix_bytes turns the limit
    // into a byte length first. Cutting at 240 bytes directly could split a multi-byte character.
    if (e.detail) out += "    " + e.detail->substr(0, utf8_prefix_bytes(*e.detail, kDetailCharacters)) + "\n";
  }
  return out;
}

}  // namespace

Result<ToolResult> session_timeline_tool_result(const db::DbPool& pool, const AiContext& context) {
  ToolResult result{"session_timeline", "", AiToolId::kHostReadMetadata};
  // A missing session is an ordinary answer in words, not an error, so the caller still has a
  // result to use. The check also guards the dereference below.
  if (!context.session || !context.session->session_id) {
    result.output = "No active session \u2014 timeline events require a focused terminal session.";
    return result;
  }
  const std::string& raw = *context.session->session_id;
  const std::string trimmed = trim_text(raw);
  // An id of blanks only is looked up as it stands; " s1 " is looked up as "s1".
  const std::string session_id = trimmed.empty() ? raw : trimmed;
  // The newest events matter on a long timeline; they are still shown oldest first.
  auto events = list_recent_timeline_events(pool, session_id, kTimelineEvents);
  if (!events) return fail(std::move(events.error()));
  result.output = timeline_text(session_id, *events);
  if (!context.recent_commands.empty()) {
    result.output += "\nRecent commands (scrollback heuristic):\n";
    for (std::size_t i = 0; i < context.recent_commands.size() && i < kTimelineCommands; ++i) {
      result.output += "- " + context.recent_commands[i] + "\n";
    }
  }
  // The audit is an extra: when it cannot be read, or no entry is kept, its heading is left out
  // too and the timeline is still returned. Entries come from all sessions, since no session id is
  // passed.
  if (auto audit = list_audit_entries(pool, 30)) {
    const auto kept = take_plan_and_chat_audit_entries(*audit, 15);
    if (!kept.empty()) {
      result.output += "\nRecent AI audit (global, last actions):\n";
      for (const auto& entry : kept) {
        result.output += "- [" + time_text(entry.created_at) + "] " + entry.action + " " + entry.command.value_or("") + "\n";
      }
    }
  }
  return result;
}

// The hint tells the model which fence to use: tools that need approval go in an mcp fence with a
// JSON body, the others in a tool fence with the name alone. The doubled backslash prints a
// visible backslash and n, which keeps the hint on one line.
std::string format_mcp_tool_catalog(const std::vector<McpToolInfo>& tools) {
  if (tools.empty()) return "No allow-listed MCP tools are enabled.";
  std::string out = "Allow-listed MCP tools:\n";
  for (const auto& tool : tools) {
    const std::string hint = tool.requires_approval
                                 ? "propose mutation with ```mcp\\n" + tool.qualified_name + "\\n{}\\n```"
                                 : "request with ```tool\\n" + tool.qualified_name + "\\n```";
    out += "- " + tool.name + " (" + tool.server_name + ") \u2014 " + hint + "\n";
    if (tool.description) out += "  " + *tool.description + "\n";
  }
  return out;
}

ToolResult collect_mcp_tool_catalog(const AssistantMcp* mcp) {
  std::vector<McpToolInfo> allowed;
  if (mcp) {
    auto servers = mcp->list_servers();
    // Not knowing the servers is not the same as having none enabled.
    if (!servers) return {"mcp_tool_catalog", "failed: " + servers.error().message, AiToolId::kHostReadMetadata};
    for (const auto& server : *servers) {
      if (!server.enabled) continue;
      auto tools = mcp->list_tools(server);
      if (!tools) continue;
      for (auto& tool : *tools) {
        // The list belongs to this pass of the loop, so its entries can be moved out. Tools that
        // are not allowed are dropped here, before the formatter sees them.
        if (tool.allowed) allowed.push_back(std::move(tool));
      }
    }
  }
  return {"mcp_tool_catalog", format_mcp_tool_catalog(allowed), AiToolId::kHostReadMetadata};
}

// A blank query skips the matching and returns the whole list; otherwise the lowered query goes to
// the matcher with a limit of 5.
Result<std::vector<Runbook>> match_runbooks(const db::DbPool& pool, std::string_view query) {
  const std::string lowered = unicode_lower(trim_text(query));
  auto runbooks = list_runbooks(pool);
  if (!runbooks || lowered.empty()) return runbooks;
  return find_matching_runbooks(*runbooks, lowered, 5);
}

Result<std::optional<ToolResult>> docs_search_tool_result(const db::DbPool& pool, const DocsSearch& docs,
                                                          const AiContext& context) {
  std::string text;
  if (docs) {
    auto hits = docs(context.user_message, 8);
    if (!hits) return fail(std::move(hits.error()));
    text = std::move(*hits);
  }
  auto runbooks = match_runbooks(pool, context.user_message);
  if (!runbooks) return fail(std::move(runbooks.error()));
  if (const auto matches = render_runbook_matches(*runbooks); !matches.empty()) text += "\n" + matches;
  // An empty optional is a success with nothing to attach, which callers must tell apart from a
  // failed read.
  if (text.empty()) return std::optional<ToolResult>();
  return std::optional<ToolResult>(ToolResult{"docs_search", std::move(text), AiToolId::kHostReadMetadata});
}

}  // namespace korvelt::ai
