/*
 * Reads and updates the assistant's stored settings through the orchestrator passed as `state`.
 * Reading goes straight to the store with the orchestrator's pool, while an update goes through
 * the settings service.
 */
#include "commands/ai/ai_settings_commands.h"

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "records/ai_input_json.h"
#include "records/ai_library_record_json.h"
#include "app/argument_reader.h"
#include "services/ai/orchestrator.h"
#include "services/ai/settings_service.h"
#include "services/ai/store/ai_settings_store.h"

namespace korvelt {

namespace {

using inventory::reply;

CommandOutcome ai_settings_get(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  return reply(ai::load_ai_settings((*orchestrator)->pool()));
}

CommandOutcome ai_settings_update(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  // Checked before the input, so a missing orchestrator is reported even when the input is
  // malformed too.
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto input = read_argument<AiSettingsUpdate>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  // Takes the whole orchestrator where reading needs just its pool, so the service can reach more
  // than the stored row.
  return reply(ai::update_ai_settings(**orchestrator, *input));
}

}  // namespace

void register_ai_settings_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_settings_get", CommandMode::kAsynchronous, ai_settings_get});
  dispatcher.add({"ai_settings_update", CommandMode::kAsynchronous, ai_settings_update});
}

}  // namespace korvelt
