#pragma once
// Turns a profile and its host into the plan of typed steps a run executes; the rollback
// plan is rollback.h's. Pure apart from the random step ids and the two loads.

#include "base/app_error.h"
#include "records/deploy_plan.h"
#include "records/deploy_records.h"
#include "records/inventory_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

Result<DeployPlan> build_deploy_plan(const DeployProfile& profile, const Host& host, bool dry_run);
Result<DeployPlan> build_profile_plan(const db::DbPool& pool, const std::string& profile_id, bool dry_run);

}  // namespace korvelt
