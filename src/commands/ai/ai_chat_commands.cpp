#include "commands/ai/ai_chat_commands.h"

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "records/ai_input_json.h"
#include "records/ai_run_record_writers.h"
#include "records/argument_reader.h"
#include "services/ai/chat_run.h"
#include "services/ai/store/ai_settings_store.h"

namespace korvelt {

namespace {

CommandOutcome ai_chat_send(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto request = read_argument<ChatRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  auto settings = ai::load_ai_settings((*orchestrator)->pool());
  if (!settings) return std::unexpected(reject(settings.error()));
  if (!settings->enabled) {
    return std::unexpected(reject(AppError::validation("Korvelt AI is disabled. Enable it in Settings \u2192 Korvelt AI.")));
  }
  return inventory::reply(ai::run_ai_chat(**orchestrator, ctx.app, std::move(*request)));
}

}  // namespace

void register_ai_chat_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_chat_send", CommandMode::kBlocking, ai_chat_send});
}

}  // namespace korvelt
