#pragma once
// The tool loop of a chat run: the read-only tools a reply asks for in ```tool fences are
// answered (built-in read tools the mode allows, MCP tools that are read-only by name on
// an enabled server that allows them), recorded, and handed back to the provider in a
// follow-up prompt, at most five times. A tool that may change anything is never called
// here. Runs in the chat run's task.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "services/ai/context.h"
#include "services/ai/mcp_access.h"
#include "services/ai/provider_turn.h"
#include "services/ai/tools/executor.h"
#include "services/ai/tools/tool_table.h"

namespace korvelt::ai {

inline constexpr unsigned kToolLoopIterations = 5;

// The requested names in order, trimmed; repeats stay.
std::vector<std::string> extract_tool_requests(std::string_view reply);

// The message, "Tool round results:", each result and the closing instruction.
std::string tool_results_follow_up(std::string_view user_message, const std::vector<ToolResult>& results);

struct ToolLoopRun {
  ProviderTurn& turn;
  const AiContext& context;
  const RunTrail& trail;
  const AssistantMcp* mcp;
};

// The reply that leaves the loop. A failed follow-up call, or a failed record, ends the run.
Result<ProviderReply> run_tool_loop(const ToolLoopRun& run, ProviderReply reply);

}  // namespace korvelt::ai
