#pragma once
// The revision a successful run left live on the host: the rollback target's, else the
// pushed branch's (git push) or the project's HEAD (other syncs). Runs git locally; called
// on the run's own thread.

#include <optional>
#include <string>

#include "services/deploy/step_context.h"

namespace korvelt {

std::optional<std::string> deployed_revision(const StepContext& context);

}  // namespace korvelt
