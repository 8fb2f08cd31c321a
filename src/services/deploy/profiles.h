#pragma once
// Deploy profiles: the checks every profile passes before it is stored, the five profile
// operations with the refresh of the cached local git state after each save, and the
// built-in recipes. Blocking calls on the pool; safe from any thread.

#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/deploy_inputs.h"
#include "records/deploy_records.h"
#include "records/deploy_status_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

Result<DeployProfileInput> validate_deploy_profile(DeployProfileInput input);
// The trimmed URL, or VALIDATION.
Result<std::string> validate_health_check_url(std::string_view url);

Result<std::vector<DeployProfile>> list_deploy_profiles(const db::DbPool& pool);
Result<DeployProfile> create_deploy_profile(const db::DbPool& pool, DeployProfileInput input);
Result<DeployProfile> update_deploy_profile(const db::DbPool& pool, const std::string& id, DeployProfileInput input);
Result<void> delete_deploy_profile(const db::DbPool& pool, const std::string& id);
Result<void> refresh_profile_git_status(const db::DbPool& pool, const DeployProfile& profile);
// Stores a local status on the profile (revision, branch, dirty, updated_at = now).
Result<void> store_local_status(const db::DbPool& pool, const std::string& id, const DeployGitStatus& status,
                                std::int64_t now);

std::vector<DeployRecipe> deploy_templates();

}  // namespace korvelt
