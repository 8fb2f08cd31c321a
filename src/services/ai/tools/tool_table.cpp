/*
 * Holds the built-in tools as one constant table and answers lookups by id, by name and by chat
 * mode. An id doubles as an index into the table, while names are searched for. The mode lists
 * only say what may be used; risk class and approval stay in the table and must be read
 * separately. Nothing here changes at run time.
 */
#include "services/ai/tools/tool_table.h"

#include <algorithm>

namespace korvelt::ai {

namespace {

using enum AiToolId;

// Rows must stand in the order of the AiToolId values, because ai_tool indexes by them:
// kMemorySearch is 4 and sits in the fifth row. log_read_tail counts as execute and needs approval
// because it proposes commands.
constexpr std::array<AiToolDefinition, 6> kTools{{
    {kTerminalReadScrollback, "terminal_read_scrollback", "Read recent terminal output already attached to context.",
     ToolRiskClass::kRead, false},
    {kTerminalReadSelection, "terminal_read_selection",
     "Read the user's terminal selection or focused scrollback window.", ToolRiskClass::kRead, false},
    {kTerminalExecuteCommand, "terminal_execute_command",
     "Run an approved shell command on the focused SSH/local session.", ToolRiskClass::kExecute, true},
    {kHostReadMetadata, "host_read_metadata", "Read host label, address, group, and tags from Korvelt metadata.",
     ToolRiskClass::kRead, false},
    {kMemorySearch, "memory_search", "Search infrastructure memory entries scoped to the active host.",
     ToolRiskClass::kRead, false},
    {kLogReadTail, "log_read_tail", "Propose tail/grep commands for logs (requires Plan Card approval).",
     ToolRiskClass::kExecute, true},
}};

}  // namespace

const std::array<AiToolDefinition, 6>& ai_tool_definitions() { return kTools; }

// The id must be one of the enumerators; there is no range check. The reference stays valid for
// the whole program.
const AiToolDefinition& ai_tool(AiToolId id) { return kTools[static_cast<std::size_t>(id)]; }

std::optional<AiToolDefinition> find_ai_tool(std::string_view name) {
  const auto found = std::ranges::find(kTools, name, &AiToolDefinition::name);
  if (found == kTools.end()) return std::nullopt;
  return *found;
}

// "search_docs" and "timeline" match no test here, so they get the last list. Only "analyze",
// "compare" and "fix" include kTerminalExecuteCommand.
std::vector<AiToolId> tools_for_mode(std::string_view mode) {
  if (mode == "ask" || mode == "mcp") {
    return {kTerminalReadScrollback, kTerminalReadSelection, kHostReadMetadata, kMemorySearch};
  }
  if (mode == "plan") return {kTerminalReadScrollback, kTerminalReadSelection, kHostReadMetadata, kMemorySearch, kLogReadTail};
  if (mode == "analyze" || mode == "compare" || mode == "fix") {
    return {kTerminalReadScrollback, kTerminalReadSelection, kHostReadMetadata,
            kMemorySearch,           kLogReadTail,           kTerminalExecuteCommand};
  }
  if (mode == "explain") return {kTerminalReadScrollback, kTerminalReadSelection, kHostReadMetadata};
  if (mode == "memory") return {kHostReadMetadata, kMemorySearch};
  if (mode == "generate") return {kHostReadMetadata};
  return {kTerminalReadScrollback, kHostReadMetadata};
}

// kLogReadTail is refused in "ask" and allowed in "plan".
bool tool_allowed_in_mode(std::string_view mode, AiToolId id) {
  const auto tools = tools_for_mode(mode);
  return std::ranges::find(tools, id) != tools.end();
}

}  // namespace korvelt::ai
