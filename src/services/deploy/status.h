#pragma once
// deploy_status and deploy_diff: the local git state of a profile's folder, the revision
// live on the host (a one-shot probe on the user's live session; never a new connection)
// and the redacted local diff. Blocking calls; safe from any thread.

#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/deploy_status_records.h"
#include "services/deploy/deploy_service.h"

namespace korvelt {

std::string remote_probe_command(std::string_view remote_path);
// What a push profile's hook recorded in its bare repository.
std::string deployed_ref_probe_command(std::string_view bare_path);
// A commit id: exactly 40 or 64 hexadecimal characters.
bool is_commit_id(std::string_view text);

Result<DeployStatus> deploy_status(const DeployService& service, const std::string& profile_id,
                                   const DeployLimits& limits);
Result<std::string> deploy_diff(const DeployService& service, const std::string& profile_id,
                                const std::vector<std::string>& paths);

}  // namespace korvelt
