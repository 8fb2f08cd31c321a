/*
 * Pushes a revision to the server with git and, when the profile has a hook path, asks the server
 * afterwards what was deployed. Either a rollback or a branch push first yields a command line and
 * the revision it carries; the same revision is then compared with the one the hook recorded. Each
 * failure becomes a failed step outcome with a message for the user, so nothing is thrown or
 * returned as an error.
 */
#include "services/deploy/git_push_sync.h"

#include <cstdlib>

#include "base/text.h"
#include "services/deploy/command_lines.h"
#include "services/deploy/git_local.h"
#include "services/deploy/step_child_runner.h"
#include "storage/repositories/deploy_runs_repository.h"

namespace korvelt {

namespace {

// What is pushed: the command line, and the revision it puts on the branch.
struct PushPlan {
  CommandLine line;
  std::string revision;
};

// The rollback target's revision and the lease: what the profile last knew to be live.
Result<PushPlan> rollback_push(const StepContext& context) {
  // The run id is dereferenced without a check, so this may be called only when the plan has one,
  // as sync_by_git_push() ensures.
  auto target = get_deploy_run(context.pool, *context.plan.rollback_of_run_id);
  if (!target) return fail(std::move(target.error()));
  if (!target->live_revision_after) return fail(AppError::validation("Previous run has no live revision recorded."));
  // If the profile knows B as live and the target run had A, A is pushed with B as the expected
  // revision. With nothing known, A itself is expected.
  const std::string expected = context.profile.last_remote_revision.value_or(*target->live_revision_after);
  auto line = rollback_push_invocation(context.profile, *target->live_revision_after, expected);
  if (!line) return fail(std::move(line.error()));
  return PushPlan{std::move(*line), *target->live_revision_after};
}

Result<PushPlan> branch_push(const StepContext& context) {
  auto line = git_push_invocation(context.profile);
  if (!line) return fail(std::move(line.error()));
  // The full ref name keeps a tag with the same name as the branch from being picked. The revision
  // is read before the push so that it can be compared with the server's record later.
  auto revision = run_git(context.profile.local_path,
                          {"rev-parse", "--verify", "-q", "refs/heads/" + context.profile.branch}, context.limits.git_local);
  if (!revision) return fail(std::move(revision.error()));
  return PushPlan{std::move(*line), trim_text(*revision)};
}

// The ssh the user has git run, in git's order: GIT_SSH_COMMAND, core.sshCommand, GIT_SSH.
std::string own_git_ssh(const StepContext& context) {
  if (const char* command = std::getenv("GIT_SSH_COMMAND"); command != nullptr && *command != '\0') return command;
  auto configured = run_git(context.profile.local_path, {"config", "--get", "core.sshCommand"},
                            context.limits.git_local);
  if (configured && !trim_text(*configured).empty()) return trim_text(*configured);
  // GIT_SSH names a program rather than a command line, so it is quoted as one shell word; the two
  // sources above are already command lines and are passed on unchanged.
  if (const char* program = std::getenv("GIT_SSH"); program != nullptr && *program != '\0') return shell_word(program);
  return {};
}

// git and the ssh it runs never ask: no terminal prompt, no host-key or password question.
ChildLaunch git_launch(const std::vector<std::string>& argv, const StepContext& context) {
  ChildLaunch launch = program_launch(argv);
  // GIT_SSH_COMMAND overrides the other ways to choose an ssh, so the user's own choice is looked
  // up first and built into it; otherwise it would be lost.
  launch.environment = {"GIT_TERMINAL_PROMPT=0", "GIT_SSH_COMMAND=" + batch_ssh(own_git_ssh(context))};
  return launch;
}

bool has_text(const std::optional<std::string>& value) { return value && !trim_text(*value).empty(); }

// A post-receive hook cannot fail a push: the push deployed only once our hook recorded the
// pushed revision as deployed, after its build and restart succeeded.
StepOutcome confirm_hook_deployed(StepOutcome pushed, const StepContext& context, const std::string& revision) {
  auto query = deployed_ref_query(context.profile);
  if (!query) return failed_step_outcome(query.error().message);
  // The query gets a full git_push limit of its own, counted from here and not from the start of
  // the push.
  ChildRun run = run_child(git_launch(query->argv, context), context.limits.git_push, *context.job, nullptr);
  const std::string short_revision = revision.substr(0, 12);
  // A cancel, a timeout or an error exit leaves the deployed revision unknown, so the step fails
  // although the push itself went through. The outcome keeps the rest of what the push reported.
  if (run.ending != ChildEnding::kExited || !run.status || run.status->code != 0) {
    pushed.status = DeployStepStatus::kFailed;
    pushed.error_message = "Could not confirm that the server deployed " + short_revision + ": git ls-remote " +
                           (run.ending == ChildEnding::kNotStarted ? "could not be started." : "failed.");
    return pushed;
  }
  // git ls-remote prints the revision, a tab and the ref name, so the text up to the first blank
  // is the revision. If the ref does not exist yet, the output is empty and the step fails below.
  const std::string deployed = run.out.substr(0, run.out.find_first_of(" \t\n"));
  if (deployed.empty() || !deployed.starts_with(revision)) {
    pushed.status = DeployStepStatus::kFailed;
    pushed.error_message = "The server did not deploy " + short_revision +
                           ": its post-receive hook stopped before the end (the remote build or restart failed; "
                           "see the output).";
  }
  return pushed;
}

}  // namespace

StepOutcome sync_by_git_push(const StepContext& context) {
  auto push = context.plan.rollback_of_run_id ? rollback_push(context) : branch_push(context);
  if (!push) return failed_step_outcome(push.error().message);
  ChildRun run = run_child(git_launch(push->line.argv, context), context.limits.git_push, *context.job, nullptr);
  // Every ending but a normal exit returns here with its own message, so the code below deals only
  // with a git that ran to its end.
  switch (run.ending) {
    case ChildEnding::kNotStarted: return failed_step_outcome("git push could not be started: " + run.spawn_error);
    case ChildEnding::kCancelled: return failed_step_outcome("git push was cancelled by the user.");
    case ChildEnding::kInterrupted: return failed_step_outcome(std::string(kRunInterrupted));
    case ChildEnding::kTimedOut: return failed_step_outcome("git push timed out");
    case ChildEnding::kExited: break;
  }
  StepOutcome outcome = outcome_from_child(std::move(run), std::nullopt);
  // A failed push has nothing to confirm, and without a hook path, or with a blank one, the push
  // result is final. A rollback is confirmed in the same way, against the earlier revision.
  if (outcome.status != DeployStepStatus::kSuccess || !has_text(context.profile.hook_install_path)) return outcome;
  return confirm_hook_deployed(std::move(outcome), context, push->revision);
}

}  // namespace korvelt
