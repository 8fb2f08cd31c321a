#include "services/deploy/rsync_sync.h"

#include "services/deploy/command_lines.h"
#include "services/deploy/deployment_source.h"
#include "services/deploy/step_child_runner.h"

namespace korvelt {

namespace {

// rsync's ssh keeps its own known hosts, apart from those this program trusts; its
// refusal of a host it does not know is said as a sentence, not only in the output. rsync
// ends with 255 for it, or with 12 when it sees its stream break before the ssh has ended.
void explain_rsync_refusal(StepOutcome& outcome) {
  if (outcome.exit_code != 255 && outcome.exit_code != 12) return;
  if (outcome.stderr.find("Host key verification failed.") == std::string::npos) return;
  outcome.error_message =
      "rsync's ssh does not know this host. Add the host's key to ~/.ssh/known_hosts (connect once with ssh and "
      "confirm it), or set RSYNC_RSH to an ssh command that knows it.";
}

}  // namespace

StepOutcome sync_by_rsync(const StepContext& context) {
  auto source = resolve_deployment_source(context.profile);
  if (!source) return failed_step_outcome(source.error().message);
  const DeployProfile profile = profile_for_sync(context.profile);
  auto folder = sync_source_dir(profile);
  if (!folder) return failed_step_outcome(folder.error().message);
  std::string text = folder->string();
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  if (auto checked = check_deployment_source(text, profile.build_local); !checked) {
    return failed_step_outcome(checked.error().message);
  }
  auto rsync = rsync_invocation(profile, context.host, false, own_rsync_shell());
  if (!rsync) return failed_step_outcome(rsync.error().message);
  ChildRun run = run_child(program_launch(rsync->argv), context.limits.rsync, *context.job, nullptr);
  StepOutcome outcome;
  switch (run.ending) {
    case ChildEnding::kNotStarted: return failed_step_outcome("rsync could not be started: " + run.spawn_error);
    case ChildEnding::kCancelled: outcome = outcome_from_child(std::move(run), "cancelled by user"); break;
    case ChildEnding::kInterrupted: outcome = outcome_from_child(std::move(run), std::string(kRunInterrupted)); break;
    case ChildEnding::kTimedOut: outcome = outcome_from_child(std::move(run), "rsync timed out"); break;
    case ChildEnding::kExited:
      outcome = outcome_from_child(std::move(run), std::nullopt);
      explain_rsync_refusal(outcome);
      break;
  }
  outcome.command = rsync->command;
  return outcome;
}

}  // namespace korvelt
