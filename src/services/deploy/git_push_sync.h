#pragma once
// The git push sync step: the branch (or, for a rollback, the earlier live revision under
// a lease) pushed with the user's own ssh in batch mode; with a hook path, confirmed by
// the revision the server's hook recorded as deployed. Called on the run's own thread.

#include "services/deploy/step_context.h"

namespace korvelt {

StepOutcome sync_by_git_push(const StepContext& context);

}  // namespace korvelt
