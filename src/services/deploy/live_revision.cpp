/*
 * Finds the live commit from a stored rollback run or from local git, and gives no value, not an
 * error, when neither yields one.
 */
#include "services/deploy/live_revision.h"

#include "base/text.h"
#include "services/deploy/git_local.h"
#include "storage/repositories/deploy_runs_repository.h"

namespace korvelt {

std::optional<std::string> deployed_revision(const StepContext& context) {
  if (context.plan.rollback_of_run_id) {
    auto target = get_deploy_run(context.pool, *context.plan.rollback_of_run_id);
    return target ? target->live_revision_after : std::nullopt;
  }
  // The full ref name keeps a tag called main from being picked in place of the branch main.
  const std::string rev = context.profile.sync_strategy == DeploySyncStrategy::kGitPush
                              ? "refs/heads/" + context.profile.branch
                              : "HEAD";
  auto revision = run_git(context.profile.local_path, {"rev-parse", "--verify", "-q", rev}, context.limits.git_local);
  if (!revision) return std::nullopt;
  std::string text = trim_text(*revision);
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace korvelt
