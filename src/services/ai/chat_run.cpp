/*
 * Carries one chat request from settings to finished answer. run_ai_chat builds the context,
 * stores the user's message, picks and checks a provider, gathers tool results into the prompt,
 * then calls the provider and lets the tool loop continue from its first reply. Plans, memory
 * proposals and a possible snippet are taken from the final text, which is stored before the
 * result is announced. The steps share the context, the run id and the RunTrail, and the first
 * error that is returned ends the run, leaving what was already written in place.
 */
#include "services/ai/chat_run.h"

#include "app/app.h"
#include "base/clock.h"
#include "base/logger.h"
#include "base/text.h"
#include "records/ai_run_record_writers.h"
#include "services/ai/incident.h"
#include "services/ai/mcp_plans.h"
#include "services/ai/plan.h"
#include "services/ai/prompt.h"
#include "services/ai/proposals.h"
#include "services/ai/provider_turn.h"
#include "services/ai/providers/local_only.h"
#include "services/ai/providers/provider_registry.h"
#include "services/ai/security.h"
#include "services/ai/store/ai_settings_store.h"
#include "services/ai/store/conversation_store.h"
#include "services/ai/store/timeline_store.h"
#include "services/ai/tools/compare_probes.h"
#include "services/ai/tools/executor.h"
#include "services/ai/tools/loop_exec.h"
#include "services/ai/tools/mode_tools.h"
#include "services/ai/tools/probes.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::services::ai::orchestrator";

template <typename Record>
std::string json_of(const Record& record) {
  json::JsonWriter writer;
  write_json(writer, record);
  return writer.take();
}

// The conversation id, and the history of an existing one put into the context.
Result<std::string> find_or_create_conversation(const db::DbPool& pool, const ChatRequest& request, AiContext& context) {
  // A blank id counts as none: "  " trims to an empty string and starts a new conversation, while
  // an id that is given but unknown is an error and does not create one.
  const std::string id = trim_text(request.conversation_id.value_or(""));
  if (!id.empty()) {
    auto exists = conversation_exists(pool, id);
    if (!exists) return fail(std::move(exists.error()));
    if (!*exists) return fail(AppError::validation("Conversation not found \u2014 start a new thread."));
    // The history is read before run_ai_chat appends the new message, so the current question does
    // not also turn up as part of the past conversation.
    auto messages = list_conversation_messages(pool, id);
    if (!messages) return fail(std::move(messages.error()));
    for (auto& message : *messages) context.conversation.emplace_back(std::move(message.role), std::move(message.content));
    return id;
  }
  // If the clock cannot be read the creation time falls back to 0, so the conversation is still
  // created.
  NewConversation created{new_uuid(), conversation_title_from_message(context.user_message), context.mode,
                          context.host ? context.host->host_id : std::nullopt,
                          context.session ? context.session->session_id : std::nullopt,
                          now_unix_seconds().value_or(0)};
  auto inserted = insert_conversation(pool, created);
  if (!inserted) return fail(std::move(inserted.error()));
  // The explicit move matters because created.id is a member, which a return statement would
  // otherwise copy.
  return std::move(created.id);
}

// The model the settings name for the request's mode, when not blank.
std::optional<std::string> mode_model_of(const ChatRequest& request, const AiSettings& settings) {
  // Returns nothing both when the mode has no entry and when its entry is blank, so the caller
  // keeps the model already in the request.
  const auto found = settings.config.mode_models.find(request.mode);
  if (found == settings.config.mode_models.end() || trim_text(found->second).empty()) return std::nullopt;
  return found->second;
}

// The request as the provider sees it, before the prompt: a per-mode model wins.
ChatRequest provider_request_of(const ChatRequest& request, const std::optional<std::string>& mode_model) {
  ChatRequest copy = request;
  if (mode_model) copy.model = mode_model;
  return copy;
}

// The organization's policy and local-only mode, asked before anything is sent.
Result<void> check_provider_allowed(const AiOrchestrator& orchestrator, const AiSettings& settings,
                                    const ProviderConfig& config, const AiProvider& provider,
                                    const OrgPolicyQuery& query) {
  // Local-only mode is checked first, and a refusal there returns before the organization's policy
  // is asked. Without a policy callback, passing the first check is enough.
  if (settings.local_only) {
    if (auto local = check_local_only(provider.kind(), config); !local) return local;
  }
  if (!orchestrator.parts().org_policy) return {};
  return orchestrator.parts().org_policy(query);
}

Result<void> add_recorded(const RunTrail& trail, std::vector<ToolResult>&& found, std::vector<ToolResult>& results) {
  // Recording comes before the move, since moved-from results would have nothing left to record.
  // If recording fails, the results list is left as it was.
  if (auto recorded = trail.record_all(found, "read"); !recorded) return recorded;
  std::ranges::move(found, std::back_inserter(results));
  return {};
}

Result<void> add_mode_tools(const AiOrchestrator& orchestrator, const RunTrail& trail, const AiContext& context,
                            std::vector<ToolResult>& results) {
  // A mode not named below adds nothing and succeeds. In search_docs mode the search may also
  // yield no result, and then nothing is appended.
  const auto& mode = context.mode;
  if (mode == "compare") return add_recorded(trail, run_compare_probes(context), results);
  if (mode == "timeline" || mode == "incident_report") {
    auto timeline = session_timeline_tool_result(orchestrator.pool(), context);
    if (!timeline) return fail(std::move(timeline.error()));
    return add_recorded(trail, {std::move(*timeline)}, results);
  }
  if (mode == "mcp") return add_recorded(trail, {collect_mcp_tool_catalog(orchestrator.mcp())}, results);
  if (mode == "search_docs") {
    auto docs = docs_search_tool_result(orchestrator.pool(), orchestrator.parts().docs_search, context);
    if (!docs) return fail(std::move(docs.error()));
    if (*docs) results.push_back(std::move(**docs));
  }
  return {};
}

// Step 9: built-in read tools, the diagnostic probes and advisories, then the mode's tools.
Result<std::vector<ToolResult>> gather_tool_results(const AiOrchestrator& orchestrator, const RunTrail& trail,
                                                    const ChatRequest& request, const AiContext& context) {
  // This call creates the list and the later steps append to it, so the order of the steps is the
  // order in which results are passed to format_tool_results.
  auto results = run_auto_read_tools(trail, request.mode, context);
  if (!results) return results;
  if (runs_context_probes(request.mode)) {
    auto probes = run_context_probes(orchestrator.pool(), request, context);
    if (!probes) return fail(std::move(probes.error()));
    if (auto added = add_recorded(trail, std::move(*probes), *results); !added) return fail(added.error());
  }
  if (request.mode == "analyze") {
    if (auto added = add_recorded(trail, advisory_probes(context), *results); !added) return fail(added.error());
  }
  if (auto added = add_mode_tools(orchestrator, trail, context, *results); !added) return fail(added.error());
  return results;
}

// Joins the commands with "; ", so plans for "df -h" and "uptime" give "df -h; uptime".
std::string plans_detail(const std::vector<AiPlan>& plans) {
  std::string out;
  for (const auto& plan : plans) {
    if (!out.empty()) out += "; ";
    out += plan.action.command;
  }
  return out;
}

// Failures are dropped: the timeline is a trail, not part of the answer.
void record_run_timeline(const db::DbPool& pool, const AiContext& context, const ChatResult& result) {
  // Timeline events are tied to a session, so a chat without one leaves no entry.
  if (!context.session || !context.session->session_id) return;
  TimelineRecordInput event;
  event.session_id = *context.session->session_id;
  event.host_label = context.host && context.host->label ? context.host->label : context.session->title;
  event.conversation_id = result.conversation_id;
  event.run_id = result.run_id;
  const std::size_t n = result.plans.size();
  event.event_type = "ai_chat";
  event.title = "AI " + context.mode + " \u2014 " + conversation_title_from_message(context.user_message);
  if (n >= 1) event.detail = std::to_string(n) + " plan(s) proposed";
  (void)insert_timeline_event(pool, event);
  // One event object serves both inserts, with the type, title and detail overwritten for the
  // second. Two plans give an "ai_chat" event with detail "2 plan(s) proposed" and then a
  // "plan_proposed" event listing the commands; no plans give only the first, without a detail.
  if (n == 0) return;
  event.event_type = "plan_proposed";
  event.title = std::to_string(n) + " proposed plan(s)";
  event.detail = plans_detail(result.plans);
  (void)insert_timeline_event(pool, event);
}

std::vector<AiPlan> plans_of(const AiOrchestrator& orchestrator, const std::string& reply,
                             const std::string& conversation_id, const std::string& run_id, const AiContext& context) {
  auto plans = extract_ai_plans(reply, conversation_id, run_id, context);
  auto mcp_plans = extract_mcp_plans(reply, conversation_id, run_id, orchestrator.mcp());
  std::ranges::move(mcp_plans, std::back_inserter(plans));
  // Flagging runs after the two lists are merged, so MCP plans are covered as well as ordinary
  // ones.
  flag_secret_commands(plans);
  return plans;
}

}  // namespace

Result<ChatResult> run_ai_chat(const AiOrchestrator& orchestrator, const EventEmitter& emit, ChatRequest request) {
  const auto& pool = orchestrator.pool();
  auto settings = load_ai_settings(pool);
  if (!settings) return fail(std::move(settings.error()));
  auto built = build_ai_context(pool, request, *settings, orchestrator.parts().deploy_context);
  if (!built) return fail(std::move(built.error()));
  AiContext context = std::move(*built);
  auto conversation_id = find_or_create_conversation(pool, request, context);
  if (!conversation_id) return fail(std::move(conversation_id.error()));
  // Stored before a provider is chosen, so the question stays in the conversation even when a
  // later step fails.
  auto stored = append_conversation_message(pool, *conversation_id, "user", context.user_message, context.redacted);
  if (!stored) return fail(std::move(stored.error()));
  const std::string run_id = new_uuid();
  const std::vector<std::string> host_tags = context.host ? context.host->tags : std::vector<std::string>{};
  const ModelOverrides& overrides = settings->config.provider_models;

  // The one provider of the run: the policy is checked on it and every call goes to it.
  ProviderTurn turn;
  const auto mode_model = mode_model_of(request, *settings);
  // Only the copy in turn gets the per-mode model and, later, the rendered prompt. The original
  // request still supplies the mode and the stream flag, and is what the probes receive.
  turn.request = provider_request_of(request, mode_model);
  const auto snapshot = orchestrator.provider_snapshot();
  auto provider =
      resolve_provider(snapshot.config, orchestrator.provider_services(), turn.request, snapshot.defaults, overrides);
  // A provider that could not be resolved is not reported yet: the tools still run and are
  // recorded, and the error is returned afterwards. A policy refusal, by contrast, returns here,
  // before any tool has run.
  if (provider) {
    const OrgPolicyQuery query{std::string(provider_id((*provider)->kind())), host_tags, request.mode};
    if (auto allowed = check_provider_allowed(orchestrator, *settings, snapshot.config, **provider, query); !allowed) {
      return fail(std::move(allowed.error()));
    }
  }

  const RunTrail trail{pool, *conversation_id, run_id, context.redacted};
  auto tool_results = gather_tool_results(orchestrator, trail, request, context);
  if (!tool_results) return fail(std::move(tool_results.error()));
  // The rendered prompt with the tool results replaces the user's text for the provider.
  // context.user_message is untouched and is still used for the titles below.
  turn.request.user_message = insert_tool_results(render_prompt(context), format_tool_results(*tool_results));

  if (!provider) return fail(std::move(provider.error()));
  turn.provider = std::move(*provider);
  const std::string kind_id(provider_id(turn.provider->kind()));
  // A self-hosted server gets the model set for it, not one of the general default.
  const std::string model =
      turn.provider->kind() == ProviderKind::kOpenAiCompatible
          ? self_hosted_model(snapshot.config, mode_model)
          : resolve_model(kind_id, turn.request, orchestrator.provider_snapshot().defaults, overrides);
  // Overwrites the model set earlier, so the request names the resolved model, which is also the
  // fallback reported in the result.
  turn.request.model = model;
  turn.target = StreamTarget{run_id, *conversation_id, emit};
  // The callback captures locals by reference, so it must not be kept or called after this
  // function returns. An empty emitter is allowed, and then failures are only returned.
  turn.on_failure = [&](const AppError& error) {
    if (emit) emit("ai:error", json_of(AiErrorEvent{run_id, *conversation_id, error.message}));
  };
  auto first = turn.call(request.stream);
  if (!first) return fail(std::move(first.error()));
  auto reply = run_tool_loop({turn, context, trail, orchestrator.mcp()}, std::move(*first));
  if (!reply) return fail(std::move(reply.error()));

  ChatResult result;
  result.plans = plans_of(orchestrator, reply->text, *conversation_id, run_id, context);
  // A memory proposal belongs to the host only when the context has a host with an id; otherwise
  // its scope is "global" and no id is passed.
  const bool host_scope = context.host && context.host->host_id;
  result.memory_proposals = extract_memory_proposals(reply->text, host_scope ? "host" : "global",
                                                     host_scope ? context.host->host_id : std::nullopt);
  if (context.mode == "generate") result.snippet_proposal = extract_snippet_proposal(reply->text);
  auto answered = append_conversation_message(pool, *conversation_id, "assistant", reply->text, context.redacted);
  if (!answered) return fail(std::move(answered.error()));
  result.run_id = run_id;
  result.conversation_id = *conversation_id;
  result.assistant_text = reply->text;
  result.provider = kind_id;
  // The model named in the reply wins, and the requested one is used when the reply leaves it
  // empty.
  result.model = reply->model.empty() ? model : reply->model;
  // Plans are handed to the approvals before "ai:done" goes out, so they are already proposed when
  // a listener learns of them.
  orchestrator.plan_approvals().propose(result.plans);
  record_run_timeline(pool, context, result);
  if (request.mode == "incident_report" && context.session && context.session->session_id) {
    auto draft = draft_incident_report(pool, *context.session->session_id, *conversation_id,
                                       conversation_title_from_message(context.user_message));
    if (!draft) return fail(std::move(draft.error()));
    // The draft is added to the returned text only. The stored assistant message was written
    // earlier and holds the reply without it.
    result.assistant_text = trim_text(reply->text) + "\n\n---\n\n## Draft incident report (Markdown)\n\n" + *draft;
  }
  // Sent last, so a failed incident draft returns its error without this event. The payload is the
  // same result that is returned, including any draft.
  if (emit) emit("ai:done", json_of(result));
  log::info(kLogTarget, "ai run complete",
            {{"conversation_id", result.conversation_id}, {"provider", result.provider}, {"model", result.model},
             {"plans", std::to_string(result.plans.size())}});
  return result;
}

// Adapts the application's event channel to the emitter. The lambda holds app by reference, so app
// must outlive the run.
Result<ChatResult> run_ai_chat(const AiOrchestrator& orchestrator, App& app, ChatRequest request) {
  return run_ai_chat(
      orchestrator, [&app](std::string_view name, std::string payload) { app.emit(name, std::move(payload)); },
      std::move(request));
}

}  // namespace korvelt::ai
