#pragma once
// Recorded deploy runs with their steps: one run by id, the recent runs, the last
// successful deploy of a profile, and a step's move to a new status. Creating runs and
// recording step results are statements of the deploy runner. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/deploy_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

inline constexpr std::int64_t kDeployRunListLimitMax = 200;

// A deploy_runs row as read, by column name.
struct DeployRunRow {
  std::string id;
  std::string profile_id;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> finished_at;
  std::string outcome;
  std::optional<std::string> local_revision_at_start;
  std::int64_t local_dirty_at_start = 0;
  std::optional<std::string> live_revision_after;
  std::string plan_json;
  std::string triggered_by;
  std::string kind;
  std::optional<std::string> rollback_of_run_id;
};

// A deploy_run_steps row as read, by column name.
struct DeployStepRow {
  std::string id;
  std::string run_id;
  std::int64_t step_index = 0;
  std::string kind;
  std::string target;
  std::string summary;
  std::string command;
  std::string risk;
  std::string status;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> finished_at;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> exit_code;
  std::string stdout;
  std::string stderr;
  std::int64_t truncated = 0;
  std::optional<std::string> error_message;
};

db::DbResult<DeployRunRow> decode_deploy_run_row(db::RowReader& row);
db::DbResult<DeployStepRow> decode_deploy_step_row(db::RowReader& row);
// DATABASE (nothing logged) for any enumeration text of the run or a step that names no
// value; a plan that is not well-formed JSON reads as [].
Result<DeployRun> deploy_run_from_row(DeployRunRow run, std::vector<DeployStepRow> steps);

// NOT_FOUND "Deploy run was not found." when there is no such row.
Result<DeployRun> get_deploy_run(const db::DbPool& pool, std::string_view id);
// Newest first, of one profile or of all; the limit is clamped to 1..200.
Result<std::vector<DeployRun>> list_deploy_runs(const db::DbPool& pool, const std::optional<std::string>& profile_id,
                                                std::int64_t limit);
// The newest successful run of kind "deploy", leaving out `except_run_id` when given.
Result<std::optional<std::string>> last_successful_deploy_run(const db::DbPool& pool, std::string_view profile_id,
                                                              const std::optional<std::string>& except_run_id);
// Sets the status and the times it implies ("running" starts, the end states finish).
// A step id without a row changes nothing and is no failure.
Result<void> update_run_step_status(const db::DbPool& pool, std::string_view step_id, DeployStepStatus status);

}  // namespace korvelt
