#pragma once
// The sync step, by the profile's strategy: rsync, git push or SFTP. Called on the run's
// own thread.

#include "services/deploy/step_context.h"

namespace korvelt {

StepOutcome execute_sync_step(const DeployStep& step, const StepContext& context);

}  // namespace korvelt
