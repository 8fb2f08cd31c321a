#pragma once
// The SFTP sync step: the deployment source uploaded through the host's live session
// (connected first when it is not), stopped between entries on cancel or its time limit.
// Called on the run's own thread.

#include "services/deploy/step_context.h"

namespace korvelt {

StepOutcome sync_by_sftp(const StepContext& context);

}  // namespace korvelt
