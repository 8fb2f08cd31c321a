#pragma once
// The local folder a sync sends (the project, or the output of a local build), found and
// checked before rsync or SFTP reads it. Pure reads of the local disk; any thread.

#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/deploy_records.h"

namespace korvelt {

// How a plan names the output of a local build that has not run yet.
inline constexpr std::string_view kBuildOutputCandidates = "{dist,build,out,public}";

// The deployment source of rsync and SFTP syncs, checked.
Result<std::string> resolve_deployment_source(const DeployProfile& profile);
// The profile as its sync sees it: a local build without artifactPath sends the one output
// folder it made, named as the artifact path (before the build, kBuildOutputCandidates).
DeployProfile profile_for_sync(const DeployProfile& profile);
Result<void> check_deployment_source(const std::string& path, bool is_build_output);

}  // namespace korvelt
