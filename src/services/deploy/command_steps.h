#pragma once
// The command steps: a local one runs "/bin/sh -c" in a group of its own (in the project
// folder for a local exec), a remote one runs on the host's live session under the
// remote_step watcher; both show their output live. Called on the run's own thread.

#include "services/deploy/step_context.h"

namespace korvelt {

StepOutcome run_local_command(const DeployStep& step, const StepContext& context);
StepOutcome run_remote_command(const DeployStep& step, const StepContext& context);

}  // namespace korvelt
