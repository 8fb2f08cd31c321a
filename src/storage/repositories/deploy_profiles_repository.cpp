/*
 * Reads deploy profiles and runs a few statements on them. Loading takes two stages:
 * decode_deploy_profile_row copies the columns into a raw row, then deploy_profile_from_row checks
 * the stored texts and builds the typed record. SQL failures pass through from_db and come out as
 * application errors. Apart from one cached query text the functions keep no state; the caller
 * brings the pool or the transaction.
 */
#include "storage/repositories/deploy_profiles_repository.h"

#include "base/clock.h"
#include "base/logger.h"
#include "storage/json_columns.h"
#include "storage/log_targets.h"
#include "storage/repositories/repository_common.h"
#include "storage/stored_enums.h"

namespace korvelt {

namespace {

// Built on the first call and then reused; C++ runs the initialization once even when threads
// arrive together.
const std::string& get_profile_sql() {
  static const std::string sql = "SELECT " + std::string(kDeployProfileColumns) + " FROM deploy_profiles WHERE id = ?";
  return sql;
}

// The probe time fills two columns, so the values are bound as revision, time, time, id.
constexpr std::string_view kUpdateRemoteRevision =
    "UPDATE deploy_profiles\n"
    "         SET last_remote_revision = ?, last_remote_probe_at = ?, updated_at = ?\n"
    "         WHERE id = ?";
constexpr std::string_view kProfileHostExists = "SELECT id FROM hosts WHERE id = ?";
// Bound as new strategy, time, old strategy; the WHERE leaves updated_at of other profiles alone.
constexpr std::string_view kUpgradeRsync =
    "UPDATE deploy_profiles\n"
    "         SET sync_strategy = ?, updated_at = ?\n"
    "         WHERE sync_strategy = ?";

}  // namespace

// Columns are looked up by name, yet the values fill the struct by position. A new column needs
// the same place here and in DeployProfileRow; two swapped text fields would still compile.
db::DbResult<DeployProfileRow> decode_deploy_profile_row(db::RowReader& row) {
  DeployProfileRow profile{row.text("id"),
                           row.text("name"),
                           row.text("host_id"),
                           row.text("local_path"),
                           row.text("remote_path"),
                           row.text("environment"),
                           row.text("branch"),
                           row.text("sync_strategy"),
                           row.text("exclude_patterns"),
                           row.optional_text("build_command"),
                           row.integer("build_local"),
                           row.optional_text("artifact_path"),
                           row.optional_text("remote_build_command"),
                           row.optional_text("restart_command"),
                           row.optional_text("bare_repo_url"),
                           row.optional_text("hook_install_path"),
                           row.optional_text("health_check_url"),
                           row.optional_text("last_local_revision"),
                           row.optional_text("last_local_branch"),
                           row.integer("last_local_dirty"),
                           row.optional_text("last_remote_revision"),
                           row.optional_integer("last_remote_probe_at"),
                           row.text("last_status_json"),
                           row.integer("created_at"),
                           row.integer("updated_at"),
                           row.optional_integer("last_used_at")};
  return row.finish(std::move(profile));
}

Result<DeployProfile> deploy_profile_from_row(DeployProfileRow row) {
  // A stored ["dist", 1] reads as absent because of the number, and the whole profile fails rather
  // than losing a pattern.
  auto exclude_patterns = read_text_list(row.exclude_patterns);
  if (!exclude_patterns) return fail(AppError::database());
  json::JsonValue last_status = read_json_or_empty_object(row.last_status_json);
  auto environment = parse_deploy_environment(row.environment);
  if (!environment) return fail(std::move(environment.error()));
  auto strategy = parse_sync_strategy(row.sync_strategy);
  if (!strategy) return fail(std::move(strategy.error()));
  // Filled by position, so the values must keep the field order of DeployProfile. The two integer
  // flags become booleans on the way, with anything but 0 counting as true.
  return DeployProfile{std::move(row.id),
                       std::move(row.name),
                       std::move(row.host_id),
                       std::move(row.local_path),
                       std::move(row.remote_path),
                       *environment,
                       std::move(row.branch),
                       *strategy,
                       std::move(*exclude_patterns),
                       std::move(row.build_command),
                       row.build_local != 0,
                       std::move(row.artifact_path),
                       std::move(row.remote_build_command),
                       std::move(row.restart_command),
                       std::move(row.bare_repo_url),
                       std::move(row.hook_install_path),
                       std::move(row.health_check_url),
                       std::move(row.last_local_revision),
                       std::move(row.last_local_branch),
                       row.last_local_dirty != 0,
                       std::move(row.last_remote_revision),
                       row.last_remote_probe_at,
                       std::move(last_status),
                       row.created_at,
                       row.updated_at,
                       row.last_used_at};
}

Result<DeployProfile> get_deploy_profile(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(get_profile_sql(), decode_deploy_profile_row, id));
  if (!row) return fail(std::move(row.error()));
  // Two layers to unwrap: the outer result tells whether the query ran, the inner optional whether
  // a row matched.
  if (!*row) return fail(AppError::not_found("Deploy profile"));
  return deploy_profile_from_row(std::move(**row));
}

Result<void> update_remote_revision(const db::DbPool& pool, std::string_view id,
                                    const std::optional<std::string>& revision, std::int64_t probed_at) {
  // An absent revision overwrites the stored one while the probe time still moves on, so the
  // earlier revision is not kept.
  auto updated = from_db(pool.execute(kUpdateRemoteRevision, revision, probed_at, probed_at, id));
  if (!updated) return fail(std::move(updated.error()));
  return {};
}

// Looks the host up on the transaction's own connection, so it sees changes that transaction has
// not committed yet; another pool connection would normally miss them.
Result<void> ensure_profile_host_exists(db::Transaction& transaction, std::string_view host_id) {
  auto found = from_db(transaction.connection().fetch_optional(
      kProfileHostExists, [](db::RowReader& row) { return row.finish(row.text("id")); }, host_id));
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(AppError::validation("Host does not exist."));
  return {};
}

// The clock is read first, so a clock failure leaves the profiles untouched. A single statement
// changes the matching rows: three rsync profiles give 3 and a log entry, and a repeated call
// finds none and gives 0 without one.
Result<std::int64_t> upgrade_rsync_profiles_to_sftp(const db::DbPool& pool) {
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto affected = from_db(pool.execute(kUpgradeRsync, "sftp", *now, "rsync"));
  if (!affected) return fail(std::move(affected.error()));
  if (*affected > 0) {
    log::info(log::target::kDeployProfiles, "auto-upgraded rsync deploy profiles to sftp on Windows",
              {{"affected", std::to_string(*affected)}});
  }
  return *affected;
}

}  // namespace korvelt
