#pragma once
// Deploy profiles as the deploy commands and the assistant read them: the one column list
// every profile query selects, one profile by id, the record of a remote revision probe,
// and the host check the profile commands run inside their transaction. The list, insert,
// update and delete statements belong to the deploy commands. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/deploy_records.h"
#include "storage/sqlite/transaction.h"

namespace korvelt {

// Shared by every statement that selects profile rows ("SELECT " + this + " FROM ...").
inline constexpr std::string_view kDeployProfileColumns =
    "id, name, host_id, local_path, remote_path, environment, branch, sync_strategy,\n"
    "        exclude_patterns, build_command, build_local, artifact_path, remote_build_command,\n"
    "        restart_command, bare_repo_url, hook_install_path, health_check_url,\n"
    "        last_local_revision, last_local_branch, last_local_dirty,\n"
    "        last_remote_revision, last_remote_probe_at, last_status_json,\n"
    "        created_at, updated_at, last_used_at";

// A deploy_profiles row as read, by column name, in the order of the column list.
struct DeployProfileRow {
  std::string id;
  std::string name;
  std::string host_id;
  std::string local_path;
  std::string remote_path;
  std::string environment;
  std::string branch;
  std::string sync_strategy;
  std::string exclude_patterns;
  std::optional<std::string> build_command;
  std::int64_t build_local = 0;
  std::optional<std::string> artifact_path;
  std::optional<std::string> remote_build_command;
  std::optional<std::string> restart_command;
  std::optional<std::string> bare_repo_url;
  std::optional<std::string> hook_install_path;
  std::optional<std::string> health_check_url;
  std::optional<std::string> last_local_revision;
  std::optional<std::string> last_local_branch;
  std::int64_t last_local_dirty = 0;
  std::optional<std::string> last_remote_revision;
  std::optional<std::int64_t> last_remote_probe_at;
  std::string last_status_json;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_used_at;
};

db::DbResult<DeployProfileRow> decode_deploy_profile_row(db::RowReader& row);
// DATABASE (nothing logged) for exclude patterns that are not a JSON list of texts or an
// unknown environment or strategy; an unreadable last status reads as {}.
Result<DeployProfile> deploy_profile_from_row(DeployProfileRow row);

// NOT_FOUND "Deploy profile was not found." when there is no such row.
Result<DeployProfile> get_deploy_profile(const db::DbPool& pool, std::string_view id);
// Records a probe: revision (NULL when absent), probe time, and updated_at = probe time.
// An id without a row changes nothing and is no failure.
Result<void> update_remote_revision(const db::DbPool& pool, std::string_view id,
                                    const std::optional<std::string>& revision, std::int64_t probed_at);
// VALIDATION "Host does not exist." when no host has the id.
Result<void> ensure_profile_host_exists(db::Transaction& transaction, std::string_view host_id);

// Rewrites every "rsync" profile to "sftp" and returns how many changed. Works around a
// limitation of the Windows build only; start-up here does not call it.
Result<std::int64_t> upgrade_rsync_profiles_to_sftp(const db::DbPool& pool);

}  // namespace korvelt
