#pragma once
// The executors of plan steps. Each never fails with an error: every problem becomes a
// failed StepOutcome carrying its message. Local shell commands run "/bin/sh -c" in a
// group of their own; rsync and git push run from argument lists; remote steps run on
// the host's live session. Called on the run's own thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/deploy_plan.h"
#include "records/deploy_records.h"
#include "records/inventory_records.h"
#include "services/deploy/deploy_service.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

inline constexpr std::size_t kStepOutputCap = 262144;
inline constexpr std::string_view kRunInterrupted = "The run was interrupted before it finished.";
// How a plan names the output of a local build that has not run yet.
inline constexpr std::string_view kBuildOutputCandidates = "{dist,build,out,public}";

struct StepOutcome {
  DeployStepStatus status = DeployStepStatus::kFailed;
  std::optional<std::int64_t> exit_code;
  std::string stdout;
  std::string stderr;
  std::optional<std::string> error_message;
  bool truncated = false;
  // What the step actually ran, when it differs from the planned text (the build output found).
  std::optional<std::string> command;
};

StepOutcome failed_step_outcome(std::string message);

// What every executor of one run is given.
struct StepContext {
  App* app = nullptr;
  std::string run_id;
  DeployProfile profile;
  Host host;
  DeployPlan plan;
  std::shared_ptr<DeployJob> job;
  std::shared_ptr<SshService> ssh;
  db::DbPool pool;
  DeployLimits limits;
};

StepOutcome run_local_command(const DeployStep& step, const StepContext& context);
StepOutcome run_remote_command(const DeployStep& step, const StepContext& context);
StepOutcome execute_sync_step(const DeployStep& step, const StepContext& context);

// The revision now live on the host, read at the end of a successful run.
std::optional<std::string> deployed_revision(const StepContext& context);

// The deployment source of rsync and SFTP syncs, checked.
Result<std::string> resolve_deployment_source(const DeployProfile& profile);
// The profile as its sync sees it: a local build without artifactPath sends the one output
// folder it made, named as the artifact path (before the build, kBuildOutputCandidates).
DeployProfile profile_for_sync(const DeployProfile& profile);
Result<void> check_deployment_source(const std::string& path, bool is_build_output);

}  // namespace korvelt
