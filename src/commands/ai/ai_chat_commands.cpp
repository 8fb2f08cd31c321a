/*
 * Serves the chat panel's commands on top of the assistant's service object. Each handler first
 * takes that object from the arguments, then reads its own arguments if it has any, and works on
 * the object's database pool. Failures up to that point return as rejections; later results, good
 * or bad, pass through the shared reply helper. Sending and previewing both load the stored
 * settings afresh, so a changed setting counts from the next call.
 */
#include "commands/ai/ai_chat_commands.h"

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "records/ai_input_json.h"
#include "records/ai_library_record_json.h"
#include "records/ai_run_record_writers.h"
#include "app/argument_reader.h"
#include "services/ai/chat_run.h"
#include "services/ai/store/ai_settings_store.h"
#include "services/ai/store/conversation_store.h"

namespace korvelt {

namespace {

using Orchestrator = std::shared_ptr<ai::AiOrchestrator>;

std::expected<Orchestrator, Rejection> read_orchestrator(const CommandContext& ctx) {
  return read_shared_object<ai::AiOrchestrator>(ctx, "state");
}

CommandOutcome ai_chat_send(const CommandContext& ctx) {
  auto orchestrator = read_orchestrator(ctx);
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto request = read_argument<ChatRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  auto settings = ai::load_ai_settings((*orchestrator)->pool());
  if (!settings) return std::unexpected(reject(settings.error()));
  // Checked before the run starts, so a refused message never reaches the chat run.
  if (!settings->enabled) {
    return std::unexpected(reject(AppError::validation("Korvelt AI is disabled. Enable it in Settings \u2192 Korvelt AI.")));
  }
  // The request is moved into the run and must not be used afterwards.
  return inventory::reply(ai::run_ai_chat(**orchestrator, ctx.app, std::move(*request)));
}

CommandOutcome ai_chat_list(const CommandContext& ctx) {
  auto orchestrator = read_orchestrator(ctx);
  if (!orchestrator) return std::unexpected(orchestrator.error());
  return inventory::reply(ai::list_conversations((*orchestrator)->pool()));
}

// Joins two separate reads, the thread first and then its messages. No transaction is opened here
// around the pair, so a change made in between can show in the second.
Result<ConversationDetail> conversation_detail(const db::DbPool& pool, const std::string& id) {
  auto conversation = ai::find_conversation(pool, id);
  if (!conversation) return fail(std::move(conversation.error()));
  // Two layers: the outer result tells whether the query worked, the inner optional whether the id
  // exists. An unknown id therefore becomes a not-found error rather than an empty thread.
  if (!*conversation) return fail(AppError::not_found("Conversation"));
  auto messages = ai::list_conversation_messages(pool, id);
  if (!messages) return fail(std::move(messages.error()));
  return ConversationDetail{std::move(**conversation), std::move(*messages)};
}

CommandOutcome ai_chat_get(const CommandContext& ctx) {
  auto orchestrator = read_orchestrator(ctx);
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto id = read_argument<std::string>(ctx, "conversationId");
  if (!id) return std::unexpected(id.error());
  return inventory::reply(conversation_detail((*orchestrator)->pool(), *id));
}

// The context text a send would hand to the model, with a note of how many secret
// shapes were replaced in it.
Result<std::string> context_preview(const ai::AiOrchestrator& orchestrator, const ChatRequest& request) {
  // The settings are needed to build the context; their enabled flag is deliberately not tested
  // here, unlike in ai_chat_send.
  auto settings = ai::load_ai_settings(orchestrator.pool());
  if (!settings) return fail(std::move(settings.error()));
  auto context = ai::build_ai_context(orchestrator.pool(), request, *settings, orchestrator.parts().deploy_context);
  if (!context) return fail(std::move(context.error()));
  // Without replacements the text goes out unchanged. With 2 it is followed by a blank line and a
  // lock sign with "2 secret-like pattern(s) replaced with placeholders."
  if (context->redaction_count == 0) return std::move(context->text);
  return context->text + "\n\n\U0001F512 " + std::to_string(context->redaction_count) +
         " secret-like pattern(s) replaced with placeholders.";
}

CommandOutcome ai_context_preview(const CommandContext& ctx) {
  auto orchestrator = read_orchestrator(ctx);
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto request = read_argument<ChatRequest>(ctx, "request");
  if (!request) return std::unexpected(request.error());
  return inventory::reply(context_preview(**orchestrator, *request));
}

}  // namespace

void register_ai_chat_commands(Dispatcher& dispatcher) {
  // Sending is the one command here registered as blocking and with a fixed lane; the other three
  // name no lane.
  dispatcher.add({"ai_chat_send", CommandMode::kBlocking, ai_chat_send, fixed_lane(CommandLane::of_peer("providers", "assistant"))});
  dispatcher.add({"ai_chat_list", CommandMode::kAsynchronous, ai_chat_list});
  dispatcher.add({"ai_chat_get", CommandMode::kAsynchronous, ai_chat_get});
  dispatcher.add({"ai_context_preview", CommandMode::kAsynchronous, ai_context_preview});
}

}  // namespace korvelt
