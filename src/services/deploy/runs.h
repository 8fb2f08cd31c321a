#pragma once
// Deploy runs: creating a run with one pending row per plan step, executing it on a
// thread of the runner (each step's row written and "deploy:run:update" emitted after
// every change), and the start-up sweep of runs that an earlier process left unfinished.
// A run never stays "running": an execution error ends it as failed.

#include <optional>
#include <string>

#include "base/app_error.h"
#include "records/deploy_plan.h"
#include "records/deploy_records.h"
#include "services/deploy/deploy_service.h"

namespace korvelt {

Result<DeployRun> create_deploy_run(const db::DbPool& pool, const std::string& profile_id, const DeployPlan& plan,
                                    DeployRunKind kind, DeployTrigger trigger,
                                    const std::optional<std::string>& rollback_of_run_id);

// Reserves the profile, creates the run and starts its execution; replies with the
// pending run. CONFLICT while another run of the profile executes.
Result<DeployRun> start_deploy_run(App& app, DeployService& service, const std::string& profile_id,
                                   const DeployPlan& plan, DeployRunKind kind, DeployTrigger trigger);

// Executes a pending run on the calling thread; the reloaded run, or the error that ended
// the execution (the run has then been marked failed).
Result<DeployRun> execute_deploy_run(App* app, DeployRunner& runner, const std::shared_ptr<DeployJob>& job,
                                     const std::string& run_id);

// At start-up: every run left "pending" or "running" is failed, its running step too.
Result<std::int64_t> fail_interrupted_runs(const db::DbPool& pool);

}  // namespace korvelt
