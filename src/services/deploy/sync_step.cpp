/*
 * Hands the sync step to the executor for the profile's strategy; the planned step itself is not
 * read.
 */
#include "services/deploy/sync_step.h"

#include "services/deploy/git_push_sync.h"
#include "services/deploy/rsync_sync.h"
#include "services/deploy/sftp_sync.h"

namespace korvelt {

StepOutcome execute_sync_step(const DeployStep&, const StepContext& context) {
  switch (context.profile.sync_strategy) {
    case DeploySyncStrategy::kSftp: return sync_by_sftp(context);
    case DeploySyncStrategy::kGitPush: return sync_by_git_push(context);
    // Also the fallback: a value outside the enumerators reaches the same call.
    case DeploySyncStrategy::kRsync: break;
  }
  return sync_by_rsync(context);
}

}  // namespace korvelt
