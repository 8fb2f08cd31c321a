#pragma once
// The material of compare mode before the provider call: the inventory comparison of the
// focused host with each target, and the guidance, probe and SFTP path texts of the
// comparison kind. Pure.

#include <vector>

#include "services/ai/context.h"
#include "services/ai/tools/tool_table.h"

namespace korvelt::ai {

std::vector<ToolResult> run_compare_probes(const AiContext& context);

}  // namespace korvelt::ai
