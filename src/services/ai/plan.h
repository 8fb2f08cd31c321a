#pragma once
// Plan cards cut from a reply's shell fences: one card per kept block (every block in the
// multi-step modes, the first otherwise), each carrying the block's first line as its
// command with the command's risk and reasons, all sharing one plan group. Nothing here
// runs or stores anything. Pure apart from fresh ids and the clock.

#include <string>
#include <string_view>
#include <vector>

#include "records/ai_run_records.h"
#include "services/ai/context.h"

namespace korvelt::ai {

std::vector<AiPlan> extract_ai_plans(std::string_view reply, const std::string& conversation_id,
                                     const std::string& run_id, const AiContext& context);

PlanAction build_plan_action(std::string_view block);

PlanTargetHost plan_target_host_from_context(const ContextHost& host);

// The text up to the first line feed, a carriage return before it dropped.
std::string_view first_line(std::string_view text);

}  // namespace korvelt::ai
