/*
 * Creates deploy runs, executes their steps and records how they end. start_deploy_run reserves
 * the profile, stores a pending run with its steps and launches a thread; there execute_deploy_run
 * marks the run running, works through the plan in order and writes the final outcome. Each change
 * of a step is stored first, then copied to the run in memory and emitted from there as an update.
 * The stored outcome is also the gate: only a pending run may be executed. fail_interrupted_runs
 * closes whatever an earlier process left unfinished, so it must not be called while runs are
 * active.
 */
#include "services/deploy/runs.h"

#include <chrono>

#include "app/app.h"
#include "base/clock.h"
#include "base/logger.h"
#include "records/deploy_plan_json.h"
#include "records/deploy_record_writers.h"
#include "app/reply_body.h"
#include "services/deploy/command_steps.h"
#include "services/deploy/live_revision.h"
#include "services/deploy/sync_step.h"
#include "services/ssh/session_commands.h"
#include "storage/repositories/deploy_profiles_repository.h"
#include "storage/repositories/deploy_runs_repository.h"
#include "storage/repositories/hosts_repository.h"
#include "storage/repositories/repository_common.h"
#include "records/app_error_json.h"

namespace korvelt {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::deploy::runner";

// started_at is set when the row is created, before the run's thread begins, so it includes the
// wait for that thread.
constexpr std::string_view kInsertRun =
    "INSERT INTO deploy_runs (id, profile_id, started_at, outcome, local_revision_at_start, local_dirty_at_start,\n"
    "  plan_json, triggered_by, kind, rollback_of_run_id) VALUES (?, ?, ?, 'pending', ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertStep =
    "INSERT INTO deploy_run_steps (id, run_id, step_index, kind, target, summary, command, risk, status)\n"
    "  VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending')";
// The condition keeps a run that has already left pending from being turned back to running.
constexpr std::string_view kMarkRunning = "UPDATE deploy_runs SET outcome = 'running' WHERE id = ? AND outcome IN ('pending')";
// The first COALESCE keeps the start time stored when the step began; the second keeps the planned
// command unless the step reports the one it really ran, as the rsync step does.
constexpr std::string_view kRecordStep =
    "UPDATE deploy_run_steps SET status = ?, started_at = COALESCE(started_at, ?), finished_at = ?, duration_ms = ?,\n"
    "  exit_code = ?, stdout = ?, stderr = ?, truncated = ?, error_message = ?, command = COALESCE(?, command)\n"
    "  WHERE id = ?";
// Only success writes live_revision_after; the statement below leaves that column alone, so a
// failed or cancelled run claims no deployed revision.
constexpr std::string_view kFinishSuccess =
    "UPDATE deploy_runs SET outcome = ?, finished_at = ?, live_revision_after = ? WHERE id = ?";
constexpr std::string_view kFinishOther = "UPDATE deploy_runs SET outcome = ?, finished_at = ? WHERE id = ?";
// Finds its steps through runs that are still unfinished, so it has to run before
// kFailUnfinishedRuns; afterwards the subquery would match nothing.
constexpr std::string_view kFailRunningSteps =
    "UPDATE deploy_run_steps SET status = 'failed', finished_at = ?, error_message = ?\n"
    "  WHERE status = 'running' AND run_id IN (SELECT id FROM deploy_runs WHERE outcome IN ('pending', 'running'))";
constexpr std::string_view kFailUnfinishedRuns =
    "UPDATE deploy_runs SET outcome = 'failed', finished_at = ? WHERE outcome IN ('pending', 'running')";
constexpr std::string_view kFailOneRunSteps =
    "UPDATE deploy_run_steps SET status = 'failed', finished_at = ?, error_message = ? WHERE run_id = ? AND status = 'running'";
constexpr std::string_view kFailOneRun =
    "UPDATE deploy_runs SET outcome = 'failed', finished_at = ? WHERE id = ? AND outcome IN ('pending', 'running')";

// For places where closing a step or run matters more than its time: an unreadable clock gives 0
// instead of an error.
std::int64_t now_or_zero() { return now_unix_seconds().value_or(0); }

// Fills the step field of an update that concerns the whole run. The index -1 matches no real
// step, and the success status says nothing about the run, whose outcome travels separately.
DeployStepResult placeholder_step(const std::string& run_id) {
  DeployStepResult step;
  step.run_id = run_id;
  step.step_index = -1;
  step.status = DeployStepStatus::kSuccess;
  return step;
}

void emit_update(App* app, const DeployRun& run, const DeployStepResult* step) {
  // Execution also works without an app; the updates are then simply not sent. A body that cannot
  // be built is dropped too, since the database holds the result.
  if (app == nullptr) return;
  auto body = json_reply_body(DeployRunEvent{run.id, run.profile_id, run.outcome,
                                             step != nullptr ? *step : placeholder_step(run.id)});
  if (body) app->emit("deploy:run:update", std::move(*body));
}

std::string kind_name(DeployStepKind kind) {
  switch (kind) {
    case DeployStepKind::kSync: return "Sync";
    case DeployStepKind::kLocalExec: return "LocalExec";
    case DeployStepKind::kRemoteExec: return "RemoteExec";
    case DeployStepKind::kVerify: return "Verify";
  }
  return "";
}

StepOutcome dispatch_step(const DeployStep& step, const StepContext& context) {
  const bool local = step.target == DeployStepTarget::kLocal;
  switch (step.kind) {
    case DeployStepKind::kSync:
      return local ? execute_sync_step(step, context)
                   : failed_step_outcome("rsync must run on the local machine, not over SSH.");
    // A verify step runs locally whatever its target says, unlike the other kinds, which check
    // theirs. Local and remote commands with the wrong target break out to the refusal at the end.
    case DeployStepKind::kVerify: return run_local_command(step, context);
    case DeployStepKind::kLocalExec:
      if (local) return run_local_command(step, context);
      break;
    case DeployStepKind::kRemoteExec:
      if (!local) return run_remote_command(step, context);
      break;
  }
  return failed_step_outcome("Step kind " + kind_name(step.kind) + " with target " + (local ? "Local" : "Ssh") +
                             " is not supported.");
}

// A step that did not succeed while the run's cancel was asked for was stopped by it (the
// program's exit is not a cancel: that step stays failed, as interrupted).
StepOutcome cancelled_if_asked(StepOutcome outcome, const DeployJob& job) {
  // A step that finished successfully keeps its success even if a cancel arrived meanwhile. If it
  // was the last one, the whole run succeeds; otherwise run_steps sees the cancel before the next
  // step.
  if (outcome.status == DeployStepStatus::kSuccess || !job.cancelled() || job.stopping()) return outcome;
  outcome.status = DeployStepStatus::kCancelled;
  if (!outcome.error_message) outcome.error_message = std::string(kExecCancelled);
  return outcome;
}

// One execution's working state. run.steps and context.plan.steps are read with the same index and
// must stay equally long. `last` is the status of the step handled most recently and, with
// run_error, tells finish_run how the loop ended; it stays pending when the plan has no steps.
struct RunState {
  DeployRun run;
  StepContext context;
  std::optional<std::string> run_error;
  DeployStepStatus last = DeployStepStatus::kPending;
};

Result<void> record_step(RunState& state, std::size_t index, const StepOutcome& outcome,
                         std::chrono::steady_clock::duration elapsed) {
  const std::int64_t duration = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // The clock and the database write come before any change in memory. If either fails, the record
  // stays as it was and no update announces a result that was not stored.
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const DeployStep& step = state.context.plan.steps[index];
  auto written = from_db(state.context.pool.execute(kRecordStep, enum_name(outcome.status), *now, *now, duration,
                                                    outcome.exit_code, outcome.stdout, outcome.stderr,
                                                    outcome.truncated, outcome.error_message, outcome.command,
                                                    step.id));
  if (!written) return fail(std::move(written.error()));
  DeployStepResult& record = state.run.steps[index];
  record.status = outcome.status;
  // Follows the same rule as the COALESCE in kRecordStep: a start time set by run_steps is kept.
  if (!record.started_at) record.started_at = *now;
  record.finished_at = *now;
  record.duration_ms = duration;
  record.exit_code = outcome.exit_code;
  record.stdout = outcome.stdout;
  record.stderr = outcome.stderr;
  record.truncated = outcome.truncated;
  record.error_message = outcome.error_message;
  if (outcome.command) record.command = *outcome.command;
  emit_update(state.context.app, state.run, &record);
  return {};
}

// The steps in order; false when the loop ended early.
Result<void> run_steps(RunState& state) {
  // An error from this loop means that storing or timing a step went wrong. A failed or cancelled
  // step is an ordinary return instead, with the verdict left in `last` and run_error, so that
  // finish_run still writes the outcome. Steps after the one that stopped the loop stay pending.
  for (std::size_t i = 0; i < state.context.plan.steps.size(); ++i) {
    const DeployStep& step = state.context.plan.steps[i];
    // Checked before each step, so a cancel that arrives between two steps marks the next one
    // cancelled without running it.
    if (state.context.job->cancelled()) {
      state.run_error = "Cancelled by user.";
      if (auto marked = update_run_step_status(state.context.pool, step.id, DeployStepStatus::kCancelled); !marked) {
        return marked;
      }
      state.run.steps[i].status = DeployStepStatus::kCancelled;
      state.run.steps[i].finished_at = now_or_zero();
      emit_update(state.context.app, state.run, &state.run.steps[i]);
      state.last = DeployStepStatus::kCancelled;
      return {};
    }
    // The step is stored as running before it is dispatched. If the process dies during it,
    // fail_interrupted_runs can find the step by that status.
    if (auto marked = update_run_step_status(state.context.pool, step.id, DeployStepStatus::kRunning); !marked) {
      return marked;
    }
    state.run.steps[i].status = DeployStepStatus::kRunning;
    state.run.steps[i].started_at = now_or_zero();
    emit_update(state.context.app, state.run, &state.run.steps[i]);
    // The duration comes from the steady clock, which a change of the system time does not
    // disturb; the stored start and finish are wall-clock seconds.
    const auto started = std::chrono::steady_clock::now();
    const StepOutcome outcome = cancelled_if_asked(dispatch_step(step, state.context), *state.context.job);
    if (auto recorded = record_step(state, i, outcome, std::chrono::steady_clock::now() - started); !recorded) {
      return recorded;
    }
    state.last = outcome.status;
    // The first step without success ends the run, because later steps may rely on it. A failure
    // without a message of its own gets one by position: index 2 gives "Step 3 failed."
    if (outcome.status != DeployStepStatus::kSuccess) {
      state.run_error = outcome.status == DeployStepStatus::kCancelled
                            ? std::string(kExecCancelled)
                            : outcome.error_message.value_or("Step " + std::to_string(i + 1) + " failed.");
      return {};
    }
  }
  return {};
}

Result<void> finish_run(RunState& state) {
  DeployRun& run = state.run;
  // Starting from `last` matters for an empty plan: the loop below would find nothing wrong, but
  // `last` is still pending, so such a run ends as failed.
  bool all_done = state.last == DeployStepStatus::kSuccess;
  for (const auto& step : run.steps) {
    all_done = all_done && (step.status == DeployStepStatus::kSuccess || step.status == DeployStepStatus::kSkipped);
  }
  // A cancel is told from a failure by the last step handled, not by looking through all the
  // steps.
  run.outcome = all_done                                         ? DeployRunOutcome::kSuccess
                : state.last == DeployStepStatus::kCancelled ? DeployRunOutcome::kCancelled
                                                                 : DeployRunOutcome::kFailed;
  // What the host runs now, read from what was actually deployed.
  if (all_done) run.live_revision_after = deployed_revision(state.context);
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto updated = from_db(all_done ? state.context.pool.execute(kFinishSuccess, enum_name(run.outcome), *now,
                                                               run.live_revision_after, run.id)
                                  : state.context.pool.execute(kFinishOther, enum_name(run.outcome), *now, run.id));
  if (!updated) return fail(std::move(updated.error()));
  // No updated row means that the run was deleted while it was executing.
  if (*updated == 0) return fail(AppError::not_found("Deploy run"));
  // The profile takes over the revision only when one could be determined. The result is ignored:
  // the run is already stored as successful, and failing here would report it as an error.
  if (all_done && run.live_revision_after) {
    (void)update_remote_revision(state.context.pool, run.profile_id, run.live_revision_after, *now);
  }
  run.finished_at = *now;
  emit_update(state.context.app, run, nullptr);
  if (!all_done && state.run_error) {
    log::warn(kLogTarget, "deploy run did not succeed", {{"run", run.id}, {"error", *state.run_error}});
  }
  return {};
}

// Readies a pending run and marks it running.
Result<RunState> prepare_run(App* app, DeployRunner& runner, const std::shared_ptr<DeployJob>& job,
                             const std::string& run_id, DeployRun run) {
  const db::DbPool& pool = runner.pool();
  auto profile = get_deploy_profile(pool, run.profile_id);
  if (!profile) return fail(std::move(profile.error()));
  auto host = get_host(pool, profile->host_id);
  if (!host) return fail(std::move(host.error()));
  auto plan = read_deploy_plan(run.plan_json);
  // The loop uses one index for the plan's steps and the stored rows, so differing counts would
  // read past the shorter list. An unreadable plan is refused the same way.
  if (!plan || plan->steps.size() != run.steps.size()) return fail(AppError::database());
  // Without an app, or when no limits are registered, the default limits apply.
  auto* limits = app != nullptr ? app->registry().find<DeployLimits>().get() : nullptr;
  StepContext context{app,  run_id, std::move(*profile), std::move(*host), std::move(*plan), job, runner.ssh_service(),
                      pool, limits != nullptr ? *limits : DeployLimits{}};
  auto running = from_db(pool.execute(kMarkRunning, run_id));
  if (!running) return fail(std::move(running.error()));
  run.outcome = DeployRunOutcome::kRunning;
  return RunState{std::move(run), std::move(context), std::nullopt, DeployStepStatus::kPending};
}

// Closes a run whose execution broke off with an error. Both statements touch only unfinished
// rows, so steps already recorded keep their results. Their own failures are ignored, as the
// caller is already returning the original error.
void mark_run_failed(const db::DbPool& pool, const std::string& run_id, const AppError& error) {
  const std::int64_t now = now_or_zero();
  (void)pool.execute(kFailOneRunSteps, now, error.message, run_id);
  (void)pool.execute(kFailOneRun, now, run_id);
}

}  // namespace

// Stores the plan twice: as JSON, which prepare_run executes from, and as one row per step, which
// receives the results. Both use the plan's order and step ids, so a result finds its row by id.
// The local revision and dirty flag are the ones last saved in the profile; git is not asked here.
Result<DeployRun> create_deploy_run(const db::DbPool& pool, const std::string& profile_id, const DeployPlan& plan,
                                    DeployRunKind kind, DeployTrigger trigger,
                                    const std::optional<std::string>& rollback_of_run_id) {
  auto profile = get_deploy_profile(pool, profile_id);
  if (!profile) return fail(std::move(profile.error()));
  const std::string run_id = new_prefixed_id("run");
  const std::string plan_text = serialize_deploy_plan(plan);
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto inserted = from_db(pool.execute(kInsertRun, run_id, profile_id, *now, profile->last_local_revision,
                                       profile->last_local_dirty, plan_text, enum_name(trigger), enum_name(kind),
                                       rollback_of_run_id));
  if (!inserted) return fail(std::move(inserted.error()));
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const DeployStep& step = plan.steps[i];
    auto step_row = from_db(pool.execute(kInsertStep, step.id, run_id, static_cast<std::int64_t>(i), enum_name(step.kind),
                                         enum_name(step.target), step.summary, step.command, enum_name(step.risk)));
    if (!step_row) return fail(std::move(step_row.error()));
  }
  // Reads the run back, so the caller gets it as stored, with its step rows.
  return get_deploy_run(pool, run_id);
}

Result<DeployRun> execute_deploy_run(App* app, DeployRunner& runner, const std::shared_ptr<DeployJob>& job,
                                     const std::string& run_id) {
  // Set only when the run was no longer pending. The failure path below must then leave the rows
  // untouched, since marking them failed would break the execution that owns them.
  bool owned_elsewhere = false;
  // The lambda gathers every early return into one result, so releasing the profile, logging and
  // closing the run are written once, below.
  auto executed = [&]() -> Result<void> {
    auto run = get_deploy_run(runner.pool(), run_id);
    if (!run) return fail(std::move(run.error()));
    if (run->outcome != DeployRunOutcome::kPending) {
      owned_elsewhere = true;
      return fail(AppError::conflict("Run is not in a pending state."));
    }
    auto state = prepare_run(app, runner, job, run_id, std::move(*run));
    if (!state) return fail(std::move(state.error()));
    emit_update(app, state->run, state->run.steps.empty() ? nullptr : &state->run.steps.front());
    if (auto stepped = run_steps(*state); !stepped) return stepped;
    // The profile is released before the final outcome is stored and emitted, so a listener that
    // starts the next run on that update does not meet this run's reservation. If finish_run then
    // fails, the error path calls release_profile a second time for the same job.
    runner.release_profile(job);
    return finish_run(*state);
  }();
  if (!executed) {
    runner.release_profile(job);
    log::warn(kLogTarget, "deploy run execution failed", {{"run", run_id}, {"error", records::app_error_debug_text(executed.error())}});
    // A run that another execution owns is left alone; any other failure ends the run.
    if (!owned_elsewhere) mark_run_failed(runner.pool(), run_id, executed.error());
    // The run is read again so that the update shows the failure just written, or the owner's
    // state when the run belongs to another execution.
    if (auto run = get_deploy_run(runner.pool(), run_id)) emit_update(app, *run, nullptr);
    return fail(std::move(executed.error()));
  }
  return get_deploy_run(runner.pool(), run_id);
}

Result<DeployRun> start_deploy_run(App& app, DeployService& service, const std::string& profile_id,
                                   const DeployPlan& plan, DeployRunKind kind, DeployTrigger trigger) {
  auto runner = service.require_runner();
  if (!runner) return fail(std::move(runner.error()));
  // Reserving comes before any row is written, so a refused start leaves no run behind. From here
  // on, each way out must release the job or launch it.
  auto job = (*runner)->reserve(profile_id);
  if (!job) return fail(std::move(job.error()));
  auto run = create_deploy_run(service.pool(), profile_id, plan, kind, trigger, plan.rollback_of_run_id);
  if (!run) {
    (*runner)->release(*job);
    return run;
  }
  // Registered under its run id before the thread starts, so a cancel can always find it.
  (*job)->set_run_id(run->id);
  // The thread holds its own share of the runner, which therefore lives until the run ends. The
  // app is captured by reference and must outlive the thread.
  std::shared_ptr<DeployRunner> owner = *runner;
  (*runner)->launch(*job, [&app, owner, job = *job, id = run->id] { (void)execute_deploy_run(&app, *owner, job, id); });
  // This is the run as it was created, still pending; its progress and end reach the caller
  // through the updates or by reading it again.
  return run;
}

// Only steps that were running are marked failed; pending ones keep their status although their
// run ends as failed. The returned number counts the runs closed, not the steps.
Result<std::int64_t> fail_interrupted_runs(const db::DbPool& pool) {
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto steps = from_db(pool.execute(kFailRunningSteps, *now, kRunInterrupted));
  if (!steps) return fail(std::move(steps.error()));
  return from_db(pool.execute(kFailUnfinishedRuns, *now));
}

}  // namespace korvelt
