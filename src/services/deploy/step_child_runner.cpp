/*
 * Runs a local child process to its end and turns the result into a StepOutcome. The child's
 * output callback fills a mutex-guarded Capture while run_child waits in slices, checking for
 * exit, cancel and the deadline; outcome_from_child then redacts the text and judges the exit
 * code.
 */
#include "services/deploy/step_child_runner.h"

#include <mutex>

#include "services/deploy/git_local.h"
#include "services/redaction/deploy_redaction.h"

namespace korvelt {

namespace {

struct Capture {
  std::mutex mutex;
  std::string out;
  std::string err;
  bool truncated = false;
  std::shared_ptr<StepOutputSink> live;

  void take(OutputStream stream, std::string_view chunk) {
    std::lock_guard lock(mutex);
    std::string& kept = stream == OutputStream::kStdout ? out : err;
    // The inner min keeps the unsigned subtraction from wrapping. With 262100 bytes kept there is
    // room for 44, so a chunk of 100 is cut to 44 and marks the capture truncated.
    const std::size_t room = kStepOutputCap - std::min(kStepOutputCap, kept.size());
    if (chunk.size() > room) {
      truncated = true;
      chunk = chunk.substr(0, room);
    }
    if (chunk.empty()) return;
    kept.append(chunk);
    if (live) live->take(stream == OutputStream::kStdout ? "stdout" : "stderr", chunk);
  }
};

}  // namespace

ChildRun run_child(ChildLaunch launch, std::chrono::milliseconds limit, const DeployJob& job,
                   std::shared_ptr<StepOutputSink> live) {
  // Shared with the callback, which may outlive this function's own reference.
  auto capture = std::make_shared<Capture>();
  capture->live = std::move(live);
  launch.on_output = [capture](OutputStream stream, std::string_view chunk) { capture->take(stream, chunk); };
  ChildRun run;
  auto child = Subprocess::spawn(std::move(launch));
  if (!child) {
    run.ending = ChildEnding::kNotStarted;
    run.spawn_error = child.error().text;
    return run;
  }
  const auto deadline = Subprocess::Clock::now() + limit;
  while (!(run.status = (*child)->wait_until(std::min(deadline, Subprocess::Clock::now() + kStepWaitSlice)))) {
    if (capture->live) capture->live->tick();
    // The program's exit outranks a cancel, and a cancel outranks the deadline.
    const bool stopping = job.stopping();
    const bool cancelled = job.cancelled();
    if (stopping || cancelled || Subprocess::Clock::now() >= deadline) {
      run.ending = stopping ? ChildEnding::kInterrupted : cancelled ? ChildEnding::kCancelled : ChildEnding::kTimedOut;
      (*child)->end_tree();
      run.status = (*child)->wait();
      break;
    }
  }
  if (capture->live) capture->live->finish();
  std::lock_guard lock(capture->mutex);
  run.out = decode_output(capture->out);
  run.err = decode_output(capture->err);
  run.truncated = capture->truncated;
  return run;
}

StepOutcome outcome_from_child(ChildRun run, const std::optional<std::string>& error_text) {
  const std::optional<int> code = run.status ? run.status->code : std::nullopt;
  // The error text applies only when there is no exit code.
  if (error_text && !code) return failed_step_outcome(*error_text);
  StepOutcome outcome;
  // An empty code compares unequal to 0 and so counts as failed.
  outcome.status = code == 0 ? DeployStepStatus::kSuccess : DeployStepStatus::kFailed;
  if (code) outcome.exit_code = *code;
  outcome.stdout = redact_deploy_secrets(run.out);
  outcome.stderr = redact_deploy_secrets(run.err);
  outcome.truncated = run.truncated;
  return outcome;
}

ChildLaunch program_launch(const std::vector<std::string>& argv) {
  ChildLaunch launch;
  // argv must hold at least the program.
  launch.program = argv.front();
  launch.args.assign(argv.begin() + 1, argv.end());
  return launch;
}

}  // namespace korvelt
