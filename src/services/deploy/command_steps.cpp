/*
 * Runs one deploy step to its end, as a child process here or over the host's SSH session, and
 * reports it as a StepOutcome. Output goes two ways: a shared StepOutputSink takes it while the
 * step runs, and the finished run supplies the text kept in the outcome. Both functions block
 * until the step ends, times out or the job stops it, and each problem becomes a failed outcome
 * with a message.
 */
#include "services/deploy/command_steps.h"

#include "services/deploy/git_local.h"
#include "services/deploy/remote_step.h"
#include "services/deploy/step_child_runner.h"
#include "services/redaction/deploy_redaction.h"
#include "services/ssh/ssh_service.h"

namespace korvelt {

StepOutcome run_local_command(const DeployStep& step, const StepContext& context) {
  ChildLaunch launch;
  launch.program = "/bin/sh";
  // The command is shell text passed as one argument, so pipes and "&&" work as written.
  launch.args = {"-c", step.command};
  // Only kLocalExec steps run in the profile's folder; for other kinds the working directory stays
  // as ChildLaunch sets it.
  if (step.kind == DeployStepKind::kLocalExec) launch.working_dir = context.profile.local_path;
  auto live = std::make_shared<StepOutputSink>(context.app, context.run_id, step.id, true);
  ChildRun run = run_child(std::move(launch), context.limits.local_step, *context.job, live);
  // Only a child that exited by itself goes on to outcome_from_child, which also judges its exit
  // code. The other endings return at once with their own message.
  switch (run.ending) {
    case ChildEnding::kNotStarted: return failed_step_outcome("Could not start step: " + run.spawn_error);
    case ChildEnding::kCancelled: return failed_step_outcome(std::string(kExecCancelled));
    case ChildEnding::kInterrupted: return failed_step_outcome(std::string(kRunInterrupted));
    // The duration is fixed text, while the limit comes from context.limits.local_step; change
    // them together.
    case ChildEnding::kTimedOut: return failed_step_outcome("Step exceeded the 45-minute timeout.");
    case ChildEnding::kExited: break;
  }
  return outcome_from_child(std::move(run), std::nullopt);
}

StepOutcome run_remote_command(const DeployStep& step, const StepContext& context) {
  if (!context.ssh) {
    return failed_step_outcome("No SSH service attached. Connect to the host before running remote steps.");
  }
  auto live = std::make_shared<StepOutputSink>(context.app, context.run_id, step.id, false);
  // The callback holds its own shared pointer, so the live sink exists for as long as the SSH side
  // keeps the callback.
  auto sink = std::make_shared<ExecOutputSink>(
      [live](std::string_view stream, std::string_view chunk) { live->take(stream, chunk); });
  const auto timeout = static_cast<std::uint64_t>(context.limits.remote_step.count());
  // The exit records the step before the sessions close, so it does not wait for a server
  // that stopped answering.
  const DeployJob& job = *context.job;
  auto output = context.ssh->exec_on_host_session(context.host.id, remote_step_command(step.command), timeout,
                                                  kStepOutputCap, sink, job.cancel_signal(),
                                                  [&job] { return job.stopping(); });
  // Called before the result is examined, so live output is finished for failed runs too.
  live->finish();
  if (!output) return failed_step_outcome(unless_exiting(*context.job, output.error().message));
  StepOutcome outcome;
  // Success needs a reported status of 0. A command that ended without one, for example by a
  // signal, counts as failed and its exit_code stays unset.
  outcome.status = output->exit_status == 0u ? DeployStepStatus::kSuccess : DeployStepStatus::kFailed;
  if (output->exit_status) outcome.exit_code = *output->exit_status;
  // Bytes are decoded before redaction because redaction works on text, and the outcome receives
  // only the redacted form.
  outcome.stdout = redact_deploy_secrets(decode_output(output->stdout_bytes));
  outcome.stderr = redact_deploy_secrets(decode_output(output->stderr_bytes));
  outcome.truncated = output->truncated;
  return outcome;
}

}  // namespace korvelt
