#pragma once
// The assistant's six built-in tools, which of them each chat mode may use, and the
// record of one piece of read-only material gathered for a chat run. Constant tables;
// pure functions, safe from any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/ai_run_records.h"

namespace korvelt::ai {

enum class AiToolId {
  kTerminalReadScrollback = 0,
  kTerminalReadSelection = 1,
  kTerminalExecuteCommand = 2,
  kHostReadMetadata = 3,
  kMemorySearch = 4,
  kLogReadTail = 5,
};

struct AiToolDefinition {
  AiToolId id;
  std::string_view name;
  std::string_view description;
  ToolRiskClass risk_class;
  bool requires_approval;
};

const std::array<AiToolDefinition, 6>& ai_tool_definitions();
const AiToolDefinition& ai_tool(AiToolId id);

// Exact, case-sensitive name.
std::optional<AiToolDefinition> find_ai_tool(std::string_view name);
// In the order a chat run tries them; an unknown mode gets scrollback and host metadata.
std::vector<AiToolId> tools_for_mode(std::string_view mode);
bool tool_allowed_in_mode(std::string_view mode, AiToolId id);

// One piece of read-only material: a built-in tool's answer, a probe, an MCP tool output.
struct ToolResult {
  std::string name;
  std::string output;
  AiToolId tool = AiToolId::kHostReadMetadata;  // the kind of tool that produced it
};

}  // namespace korvelt::ai
