#pragma once
// What the deploy pages send: the editable content of a deploy profile and the small
// argument records of the plan, run, rollback and audit commands. Plain data, owned by
// the command that read it; the deploy service checks the values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/deploy_records.h"

namespace korvelt {

struct DeployProfileInput {
  std::string name;
  std::string host_id;
  std::string local_path;
  std::string remote_path;
  DeployEnvironment environment = DeployEnvironment::kDevelopment;
  std::string branch;
  DeploySyncStrategy sync_strategy = DeploySyncStrategy::kRsync;
  std::vector<std::string> exclude_patterns;
  std::optional<std::string> build_command;
  bool build_local = false;
  std::optional<std::string> artifact_path;
  std::optional<std::string> remote_build_command;
  std::optional<std::string> restart_command;
  std::optional<std::string> bare_repo_url;
  std::optional<std::string> hook_install_path;
  std::optional<std::string> health_check_url;
};

struct DeployPlanBuildArgs {
  std::string profile_id;
  bool dry_run = false;
};

struct DeployRunStartArgs {
  std::string profile_id;
  std::optional<std::string> triggered_by;  // "ai_proposal" marks a run from an assistant proposal
};

struct DeployRunListArgs {
  std::optional<std::string> profile_id;
  std::optional<std::int64_t> limit;
};

struct DeployRollbackArgs {
  std::string profile_id;
  std::optional<std::string> before_run_id;
};

struct DeployAuditExportArgs {
  std::string profile_id;
  std::optional<std::string> run_id;
  std::optional<std::int64_t> limit;
};

}  // namespace korvelt
