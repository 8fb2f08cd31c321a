#pragma once
// The text a provider receives for a chat run, rendered from the assembled context, the
// answers of the built-in read tools (from the context alone, never a host), and the
// block of tool results placed into the prompt. Pure functions.

#include <optional>
#include <string>
#include <vector>

#include "services/ai/context.h"
#include "services/ai/tools/tool_table.h"

namespace korvelt::ai {

std::string render_prompt(const AiContext& context);

// Nothing for the tools that run commands, and for material the context lacks.
std::optional<std::string> run_context_tool(AiToolId tool, const AiContext& context);

// Empty for no results.
std::string format_tool_results(const std::vector<ToolResult>& results);

// The prompt with the tool-results text placed before its last "\nUser question:\n".
std::string insert_tool_results(std::string prompt, const std::string& tool_results_text);

}  // namespace korvelt::ai
