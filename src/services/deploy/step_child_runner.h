#pragma once
// Runs a step's local child (a shell command, rsync, git) to its end, its time limit, the
// run's cancel or the program's exit, which end the child's whole tree. Output is kept up
// to kStepOutputCap per stream and, when a sink is given, shown live. Called on the run's
// own thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/deploy/step_context.h"
#include "services/deploy/step_output_sink.h"
#include "services/process/subprocess.h"

namespace korvelt {

enum class ChildEnding { kExited, kTimedOut, kCancelled, kInterrupted, kNotStarted };

struct ChildRun {
  ChildEnding ending = ChildEnding::kExited;
  std::optional<ExitStatus> status;
  std::string spawn_error;
  std::string out;
  std::string err;
  bool truncated = false;
};

ChildRun run_child(ChildLaunch launch, std::chrono::milliseconds limit, const DeployJob& job,
                   std::shared_ptr<StepOutputSink> live);

// A child that ended with an exit code is judged by that code alone; without one it fails
// with error_text.
StepOutcome outcome_from_child(ChildRun run, const std::optional<std::string>& error_text);

// A launch of argv[0] with the rest as its arguments.
ChildLaunch program_launch(const std::vector<std::string>& argv);

}  // namespace korvelt
