#pragma once
// The rsync sync step: the deployment source sent to the host by rsync over the user's
// own ssh in batch mode, from an argument list. Called on the run's own thread.

#include "services/deploy/step_context.h"

namespace korvelt {

StepOutcome sync_by_rsync(const StepContext& context);

}  // namespace korvelt
