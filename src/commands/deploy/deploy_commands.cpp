/*
 * Serves the deploy profiles, plans, runs, rollbacks and audit export to the page. Handlers read
 * their arguments first and then open the service, so a malformed argument is reported even while
 * deploying is switched off. Most then pass the service's pool to one function and reply with its
 * result. Starting a deploy or a rollback takes two steps: the plan is built here from stored
 * data, then handed to start_deploy_run. Registration gives each command a lane by its name.
 */
#include "commands/deploy/deploy_commands.h"

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "commands/shared_object.h"
#include "app/argument_reader.h"
#include "records/deploy_input_readers.h"
#include "records/deploy_plan_json.h"
#include "records/deploy_record_writers.h"
#include "app/reply_body.h"
#include "services/deploy/deploy_service.h"
#include "services/deploy/plan_builder.h"
#include "services/deploy/profiles.h"
#include "services/deploy/reports.h"
#include "services/deploy/runs.h"
#include "services/deploy/status.h"
#include "storage/repositories/deploy_profiles_repository.h"
#include "storage/repositories/deploy_runs_repository.h"

namespace korvelt {

// Gives an object with "plan" and "previousLiveRevision". It stands outside the unnamed namespace
// below because argument-dependent lookup from the reply templates would not look in there. The
// key must be followed directly by its value, here the plan.
void write_json(json::JsonWriter& writer, const RollbackPreview& preview) {
  writer.begin_object().key("plan");
  records::write_member(writer, preview.plan);
  writer.member("previousLiveRevision", preview.previous_live_revision).end_object();
}

namespace {

using inventory::reply;

// The service, then the deploy switch: the frame every deploy command shares.
std::expected<std::shared_ptr<DeployService>, Rejection> open_service(const CommandContext& ctx) {
  auto service = read_shared_object<DeployService>(ctx, "service");
  // The rejection is already in the form the handlers return, so it passes through unchanged; the
  // switch's error below still has to be wrapped.
  if (!service) return service;
  // Checked on each call, and before the service is handed out, so a handler that goes through
  // here does no work while deploying is off.
  if (auto enabled = ensure_deploy_enabled((*service)->pool()); !enabled) {
    return std::unexpected(reject(enabled.error()));
  }
  return service;
}

// Returns a copy, so the caller does not depend on the registered object staying alive. With no
// limits registered, the defaults of DeployLimits apply.
DeployLimits limits_of(const CommandContext& ctx) {
  auto limits = ctx.app.registry().find<DeployLimits>();
  return limits ? *limits : DeployLimits{};
}

// Declares `name` in the handler's own scope and returns from the handler on failure, which a
// function could not do. It expands to two statements, so it must not be the body of an if without
// braces. The last one has no semicolon; the one after the macro call completes it.
#define KV_OPEN_SERVICE(name)            \
  auto name = open_service(ctx);         \
  if (!name) return std::unexpected(name.error())

CommandOutcome profiles_list(const CommandContext& ctx) {
  KV_OPEN_SERVICE(service);
  return reply(list_deploy_profiles((*service)->pool()));
}

CommandOutcome profiles_get(const CommandContext& ctx) {
  // Read before the service is opened, as in the other handlers that take arguments.
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  KV_OPEN_SERVICE(service);
  return reply(get_deploy_profile((*service)->pool(), *id));
}

CommandOutcome profiles_create(const CommandContext& ctx) {
  auto input = read_argument<DeployProfileInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  KV_OPEN_SERVICE(service);
  // The input is moved out, so it must not be read after this call.
  return reply(create_deploy_profile((*service)->pool(), std::move(*input)));
}

CommandOutcome profiles_update(const CommandContext& ctx) {
  auto args = read_arguments<std::string, DeployProfileInput>(ctx, "id", "input");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  // Bound without const so that the input can be moved from the tuple; with const the move would
  // quietly become a copy.
  auto& [id, input] = *args;
  return reply(update_deploy_profile((*service)->pool(), id, std::move(input)));
}

CommandOutcome profiles_delete(const CommandContext& ctx) {
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  KV_OPEN_SERVICE(service);
  return reply(delete_deploy_profile((*service)->pool(), *id));
}

CommandOutcome recipes_list(const CommandContext& ctx) {
  // Opened for its checks alone: the templates come from no database, yet the command is still
  // refused while deploying is off.
  KV_OPEN_SERVICE(service);
  return json_reply_body(deploy_templates());
}

CommandOutcome plan_build(const CommandContext& ctx) {
  auto args = read_argument<DeployPlanBuildArgs>(ctx, "args");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  // Only here does the page choose a dry run; starting a run passes false instead.
  return reply(build_profile_plan((*service)->pool(), args->profile_id, args->dry_run));
}

CommandOutcome run_start(const CommandContext& ctx) {
  auto args = read_argument<DeployRunStartArgs>(ctx, "args");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  // Only the exact text "ai_proposal" counts as the assistant's; "AI_proposal" or any other value
  // is recorded as the user's.
  const auto trigger = args->triggered_by == "ai_proposal" ? DeployTrigger::kAiProposal : DeployTrigger::kUser;
  // Built anew from the stored profile, not taken from the page. If the profile changed after a
  // preview, the run follows the profile as it is now. A plan that cannot be built is reported
  // before any run is started.
  auto plan = build_profile_plan((*service)->pool(), args->profile_id, false);
  if (!plan) return std::unexpected(reject(plan.error()));
  return reply(start_deploy_run(ctx.app, **service, args->profile_id, *plan, DeployRunKind::kDeploy, trigger));
}

CommandOutcome run_cancel(const CommandContext& ctx) {
  auto run_id = read_argument<std::string>(ctx, "runId");
  if (!run_id) return std::unexpected(run_id.error());
  KV_OPEN_SERVICE(service);
  // Without a runner there is nothing to cancel, so the command is refused instead of answering
  // null.
  auto runner = (*service)->require_runner();
  if (!runner) return std::unexpected(reject(runner.error()));
  (*runner)->cancel(*run_id);
  // Says that the request was passed on; what came of it is not part of the answer.
  return null_reply_body();
}

CommandOutcome run_list(const CommandContext& ctx) {
  auto args = read_argument<DeployRunListArgs>(ctx, "args");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  // The runner is tested but not used: the list comes from the database, yet it is refused when no
  // runner is available.
  if (auto runner = (*service)->require_runner(); !runner) return std::unexpected(reject(runner.error()));
  // An absent limit asks for 50 runs; a given one, even 0, is passed on as it is.
  return reply(list_deploy_runs((*service)->pool(), args->profile_id, args->limit.value_or(50)));
}

CommandOutcome run_get(const CommandContext& ctx) {
  auto run_id = read_argument<std::string>(ctx, "runId");
  if (!run_id) return std::unexpected(run_id.error());
  KV_OPEN_SERVICE(service);
  // Same condition as for the run list, so both are available or refused together.
  if (auto runner = (*service)->require_runner(); !runner) return std::unexpected(reject(runner.error()));
  return reply(get_deploy_run((*service)->pool(), *run_id));
}

CommandOutcome status(const CommandContext& ctx) {
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  KV_OPEN_SERVICE(service);
  // The limits are looked up for each call, so a replaced registration takes effect with the next
  // status.
  return reply(deploy_status(**service, *id, limits_of(ctx)));
}

CommandOutcome diff(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::optional<std::vector<std::string>>>(ctx, "id", "paths");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  auto& [id, paths] = *args;
  // An absent list and an empty one are the same to deploy_diff: both arrive as an empty vector.
  return reply(deploy_diff(**service, id, paths.value_or(std::vector<std::string>{})));
}

CommandOutcome context_preview(const CommandContext& ctx) {
  auto profile_id = read_argument<std::string>(ctx, "profileId");
  if (!profile_id) return std::unexpected(profile_id.error());
  KV_OPEN_SERVICE(service);
  return reply(deploy_context_text((*service)->pool(), *profile_id));
}

CommandOutcome rollback_preview(const CommandContext& ctx) {
  auto args = read_argument<DeployRollbackArgs>(ctx, "args");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  // Takes the same two values as the start below but starts no run.
  return reply(preview_rollback((*service)->pool(), args->profile_id, args->before_run_id));
}

CommandOutcome rollback_start(const CommandContext& ctx) {
  auto args = read_argument<DeployRollbackArgs>(ctx, "args");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  // The plan is worked out again here from the profile and `before_run_id`; the page cannot send
  // back the plan it was shown. A failure ends the command before a run exists.
  auto plan = rollback_plan_for_start((*service)->pool(), args->profile_id, args->before_run_id);
  if (!plan) return std::unexpected(reject(plan.error()));
  // Shares the deploy's start function, told apart by the run kind. The trigger is fixed to the
  // user, as these arguments offer no choice of it.
  return reply(
      start_deploy_run(ctx.app, **service, args->profile_id, *plan, DeployRunKind::kRollback, DeployTrigger::kUser));
}

CommandOutcome audit_export(const CommandContext& ctx) {
  auto args = read_argument<DeployAuditExportArgs>(ctx, "args");
  if (!args) return std::unexpected(args.error());
  KV_OPEN_SERVICE(service);
  // The limit goes on as received, with no default filled in here, unlike in the run list.
  return reply(deploy_audit_export((*service)->pool(), args->profile_id, args->run_id, args->limit));
}

#undef KV_OPEN_SERVICE

}  // namespace

void register_deploy_commands(Dispatcher& dispatcher) {
  // Each row pairs the name the page calls with its handler. A new row is enough to register a
  // command, and it lands in the local lane unless the choice below names it.
  const std::pair<const char*, CommandHandler> commands[] = {
      {"deploy_profiles_list", profiles_list},     {"deploy_profiles_get", profiles_get},
      {"deploy_profiles_create", profiles_create}, {"deploy_profiles_update", profiles_update},
      {"deploy_profiles_delete", profiles_delete}, {"deploy_recipes_list", recipes_list},
      {"deploy_plan_build", plan_build},           {"deploy_run_start", run_start},
      {"deploy_run_cancel", run_cancel},           {"deploy_run_list", run_list},
      {"deploy_run_get", run_get},                 {"deploy_status", status},
      {"deploy_diff", diff},                       {"deploy_context_preview", context_preview},
      {"deploy_rollback_preview", rollback_preview}, {"deploy_rollback_start", rollback_start},
      {"deploy_audit_export", audit_export},
  };
  // The status asks the server, the diff and the assistant's context run git here;
  // everything else reads the database and waits on no peer, so neither kind of wait can
  // hold the profile list.
  const auto lane = [](std::string_view name) {
    // The names are compared as text with the table above. Renaming a command there and not here
    // would still compile, but would move its wait on the server into the lane of the database
    // commands.
    if (name == "deploy_status") return fixed_lane(CommandLane::of_peer("ssh", "deploy server"));
    if (name == "deploy_diff" || name == "deploy_context_preview") return fixed_lane(CommandLane::of_peer("git", "deploy git"));
    return fixed_lane(CommandLane::local("deploy"));
  };
  // The lane is worked out once per command at registration, not per call. All share the blocking
  // mode, so only name, handler and lane vary.
  for (const auto& [name, handler] : commands) dispatcher.add({name, CommandMode::kBlocking, handler, lane(name)});
}

}  // namespace korvelt
