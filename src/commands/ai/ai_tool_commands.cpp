/*
 * Answers which built-in tools a chat mode may use, by turning the ids for the mode into records
 * and writing them as JSON.
 */
#include "commands/ai/ai_tool_commands.h"

#include "app/dispatcher.h"
#include "records/ai_run_record_writers.h"
#include "app/argument_reader.h"
#include "app/reply_body.h"
#include "services/ai/tools/tool_table.h"

namespace korvelt {

namespace {

AiToolInfo tool_info(const ai::AiToolDefinition& tool) {
  // The first two members both get the tool's name. The fields are filled by position, so their
  // order here has to match AiToolInfo.
  return AiToolInfo{std::string(tool.name), std::string(tool.name), std::string(tool.description),
                    std::string(enum_name(tool.risk_class)), tool.requires_approval};
}

CommandOutcome ai_tools_list(const CommandContext& ctx) {
  auto mode = read_argument<std::string>(ctx, "mode");
  if (!mode) return std::unexpected(mode.error());
  std::vector<AiToolInfo> tools;
  // Keeps the order of tools_for_mode; a mode without tools gives an empty list, not a failure.
  for (const auto id : ai::tools_for_mode(*mode)) tools.push_back(tool_info(ai::ai_tool(id)));
  return json_reply_body(tools);
}

}  // namespace

void register_ai_tool_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_tools_list", CommandMode::kAsynchronous, ai_tools_list});
}

}  // namespace korvelt
