/*
 * Reads recorded deploy runs from SQLite and moves single steps to a new status. Reading has two
 * stages: the row decoders copy columns as stored text and integers, then deploy_run_from_row
 * turns enumeration texts, 0/1 flags and the plan into typed values, so a row that decodes well
 * can still be refused as a run. The single read and the list meet in load_run, which fetches a
 * run's steps on the connection already borrowed for the run. The first failure ends a read, and a
 * partly built run or list is dropped.
 */
#include "storage/repositories/deploy_runs_repository.h"

#include <algorithm>

#include "base/clock.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"
#include "storage/stored_enums.h"

namespace korvelt {

namespace {

// The decoder looks columns up by name, so a renamed or added column has to change here, in the
// two list statements and in decode_deploy_run_row together.
constexpr std::string_view kGetRun =
    "SELECT id, profile_id, started_at, finished_at, outcome, local_revision_at_start,\n"
    "                local_dirty_at_start, live_revision_after, plan_json, triggered_by,\n"
    "                kind, rollback_of_run_id\n"
    "         FROM deploy_runs WHERE id = ?";
constexpr std::string_view kGetSteps =
    "SELECT id, run_id, step_index, kind, target, summary, command, risk, status,\n"
    "                started_at, finished_at, duration_ms, exit_code, stdout, stderr, truncated, error_message\n"
    "         FROM deploy_run_steps WHERE run_id = ? ORDER BY step_index ASC";
constexpr std::string_view kListProfileRuns =
    "SELECT id, profile_id, started_at, finished_at, outcome, local_revision_at_start,\n"
    "                    local_dirty_at_start, live_revision_after, plan_json, triggered_by,\n"
    "                    kind, rollback_of_run_id\n"
    "             FROM deploy_runs WHERE profile_id = ?\n"
    "             ORDER BY started_at DESC LIMIT ?";
constexpr std::string_view kListAllRuns =
    "SELECT id, profile_id, started_at, finished_at, outcome, local_revision_at_start,\n"
    "                    local_dirty_at_start, live_revision_after, plan_json, triggered_by,\n"
    "                    kind, rollback_of_run_id\n"
    "             FROM deploy_runs ORDER BY started_at DESC LIMIT ?";
constexpr std::string_view kListSteps =
    "SELECT id, run_id, step_index, kind, target, summary, command, risk, status,\n"
    "                    started_at, finished_at, duration_ms, exit_code, stdout, stderr, truncated, error_message\n"
    "             FROM deploy_run_steps WHERE run_id = ? ORDER BY step_index ASC";
// Both conditions are needed: a successful run of another kind does not count as the last deploy,
// even when it is newer.
constexpr std::string_view kLastSuccess =
    "SELECT id FROM deploy_runs\n"
    "                 WHERE profile_id = ?\n"
    "                   AND outcome = 'success'\n"
    "                   AND kind = 'deploy'\n"
    "                 ORDER BY started_at DESC LIMIT 1";
// The exclusion belongs in the WHERE clause because LIMIT 1 is applied after it. With successful
// deploys A started at 100 and B at 200, leaving out B gives A; dropping B after the query would
// give nothing.
constexpr std::string_view kLastSuccessExcept =
    "SELECT id FROM deploy_runs\n"
    "                 WHERE profile_id = ?\n"
    "                   AND outcome = 'success'\n"
    "                   AND kind = 'deploy'\n"
    "                   AND id != ?\n"
    "                 ORDER BY started_at DESC LIMIT 1";
// A time bound as NULL keeps the stored one. A step set to running at 100 stores started_at 100;
// its success at 130 binds NULL and 130, which leaves 100 and 130. The old status is not part of
// the condition, so any order of moves is accepted, and a second move to running replaces the
// start time.
constexpr std::string_view kUpdateStepStatus =
    "UPDATE deploy_run_steps\n"
    "         SET status = ?,\n"
    "             started_at = COALESCE(?, started_at),\n"
    "             finished_at = COALESCE(?, finished_at)\n"
    "         WHERE id = ?";

// Parses the four enumeration texts first and returns the error of the first that names no value;
// the record is built only when all four are known. The row comes by value so that its texts,
// captured output included, are moved and not copied. The values below are placed by position and
// must follow the field order of DeployStepResult.
Result<DeployStepResult> deploy_step_from_row(DeployStepRow row) {
  auto kind = parse_step_kind(row.kind);
  if (!kind) return fail(std::move(kind.error()));
  auto target = parse_step_target(row.target);
  if (!target) return fail(std::move(target.error()));
  auto risk = parse_step_risk(row.risk);
  if (!risk) return fail(std::move(risk.error()));
  auto status = parse_step_status(row.status);
  if (!status) return fail(std::move(status.error()));
  return DeployStepResult{std::move(row.id),
                          std::move(row.run_id),
                          row.step_index,
                          *kind,
                          *target,
                          std::move(row.summary),
                          std::move(row.command),
                          *risk,
                          *status,
                          row.started_at,
                          row.finished_at,
                          row.duration_ms,
                          row.exit_code,
                          std::move(row.stdout),
                          std::move(row.stderr),
                          row.truncated != 0,
                          std::move(row.error_message)};
}

// The run and its steps, each read by its own statement on one connection.
Result<DeployRun> load_run(db::Connection& connection, std::string_view steps_sql, DeployRunRow run) {
  // Uses run.id while the run is still whole; the move into deploy_run_from_row has to stay after
  // this query. A run without steps gives an empty list and is no error.
  auto steps = from_db(connection.fetch_all(steps_sql, decode_deploy_step_row, run.id));
  if (!steps) return fail(std::move(steps.error()));
  return deploy_run_from_row(std::move(run), std::move(*steps));
}

// Approval does not count as a start: only the move to running stamps started_at.
bool sets_started_at(DeployStepStatus status) { return status == DeployStepStatus::kRunning; }

// Rejected, cancelled and skipped count as ends too, so a step that never ran can carry a finish
// time without a start time.
bool sets_finished_at(DeployStepStatus status) {
  // The states are listed without a default so that a compiler checking switches over enumerations
  // can point here when a status is added.
  switch (status) {
    case DeployStepStatus::kRejected:
    case DeployStepStatus::kSuccess:
    case DeployStepStatus::kFailed:
    case DeployStepStatus::kCancelled:
    case DeployStepStatus::kSkipped: return true;
    case DeployStepStatus::kPending:
    case DeployStepStatus::kApproved:
    case DeployStepStatus::kRunning: return false;
  }
  // Reached only by a value outside the listed states, which then sets no time.
  return false;
}

}  // namespace

// Values go into DeployRunRow by position, so this order has to match its fields. Neighbours such
// as id and profile_id are both text, and swapping them would still compile.
db::DbResult<DeployRunRow> decode_deploy_run_row(db::RowReader& row) {
  DeployRunRow run{row.text("id"),
                   row.text("profile_id"),
                   row.integer("started_at"),
                   row.optional_integer("finished_at"),
                   row.text("outcome"),
                   row.optional_text("local_revision_at_start"),
                   row.integer("local_dirty_at_start"),
                   row.optional_text("live_revision_after"),
                   row.text("plan_json"),
                   row.text("triggered_by"),
                   row.text("kind"),
                   row.optional_text("rollback_of_run_id")};
  return row.finish(std::move(run));
}

// As with the run, position decides the field: stdout and stderr, or the neighbouring kind and
// target, could change places without a compile error. Columns read with the optional_ readers are
// those a step may lack, such as its times and exit code.
db::DbResult<DeployStepRow> decode_deploy_step_row(db::RowReader& row) {
  DeployStepRow step{row.text("id"),
                     row.text("run_id"),
                     row.integer("step_index"),
                     row.text("kind"),
                     row.text("target"),
                     row.text("summary"),
                     row.text("command"),
                     row.text("risk"),
                     row.text("status"),
                     row.optional_integer("started_at"),
                     row.optional_integer("finished_at"),
                     row.optional_integer("duration_ms"),
                     row.optional_integer("exit_code"),
                     row.text("stdout"),
                     row.text("stderr"),
                     row.integer("truncated"),
                     row.optional_text("error_message")};
  return row.finish(std::move(step));
}

// Steps are converted before the run's own enumerations, so when both hold an unknown text the
// step's error is the one returned. The results keep the order of the incoming rows; the
// statements used here sort by step_index, and nothing sorts again afterwards.
Result<DeployRun> deploy_run_from_row(DeployRunRow run, std::vector<DeployStepRow> steps) {
  json::JsonValue plan = read_json_or_empty_array(run.plan_json);
  std::vector<DeployStepResult> results;
  results.reserve(steps.size());
  // One step that cannot be converted fails the whole run, so a caller does not get a run with a
  // step silently left out.
  for (auto& step : steps) {
    auto result = deploy_step_from_row(std::move(step));
    if (!result) return fail(std::move(result.error()));
    results.push_back(std::move(*result));
  }
  auto outcome = parse_run_outcome(run.outcome);
  if (!outcome) return fail(std::move(outcome.error()));
  auto trigger = parse_trigger(run.triggered_by);
  if (!trigger) return fail(std::move(trigger.error()));
  auto kind = parse_run_kind(run.kind);
  if (!kind) return fail(std::move(kind.error()));
  return DeployRun{std::move(run.id),
                   std::move(run.profile_id),
                   run.started_at,
                   run.finished_at,
                   *outcome,
                   std::move(run.local_revision_at_start),
                   run.local_dirty_at_start != 0,
                   std::move(run.live_revision_after),
                   std::move(plan),
                   *trigger,
                   *kind,
                   std::move(run.rollback_of_run_id),
                   std::move(results)};
}

Result<DeployRun> get_deploy_run(const db::DbPool& pool, std::string_view id) {
  auto connection = from_db(pool.acquire());
  if (!connection) return fail(std::move(connection.error()));
  auto run = from_db((*connection)->fetch_optional(kGetRun, decode_deploy_run_row, id));
  if (!run) return fail(std::move(run.error()));
  // The outer result tells whether the query worked, the inner optional whether it found a row;
  // both must be tested before the row is taken out.
  if (!*run) return fail(AppError::not_found("Deploy run"));
  return load_run(**connection, kGetSteps, std::move(**run));
}

Result<std::vector<DeployRun>> list_deploy_runs(const db::DbPool& pool, const std::optional<std::string>& profile_id,
                                                std::int64_t limit) {
  // A limit of 0 or -5 becomes 1 and 500 becomes 200. The lower bound matters because SQLite takes
  // a negative LIMIT as no limit at all.
  const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, kDeployRunListLimitMax);
  auto connection = from_db(pool.acquire());
  if (!connection) return fail(std::move(connection.error()));
  // Two statements are needed because an absent profile bound as NULL would match no row: in SQL,
  // profile_id = NULL is never true.
  auto rows =
      from_db(profile_id ? (*connection)->fetch_all(kListProfileRuns, decode_deploy_run_row, *profile_id, clamped)
                         : (*connection)->fetch_all(kListAllRuns, decode_deploy_run_row, clamped));
  if (!rows) return fail(std::move(rows.error()));
  std::vector<DeployRun> runs;
  runs.reserve(rows->size());
  for (auto& row : *rows) {
    // The run rows are already in memory, so the same connection can serve the step queries. That
    // makes one query for each run on top of the list itself, at most 201 statements in a call,
    // which is worth knowing before raising the maximum.
    auto run = load_run(**connection, kListSteps, std::move(row));
    if (!run) return fail(std::move(run.error()));
    runs.push_back(std::move(*run));
  }
  return runs;
}

// Returns just the id, and an empty optional when no run qualifies; having no earlier success is
// an ordinary answer here, not an error.
Result<std::optional<std::string>> last_successful_deploy_run(const db::DbPool& pool, std::string_view profile_id,
                                                              const std::optional<std::string>& except_run_id) {
  auto read_id = [](db::RowReader& row) { return row.finish(row.text("id")); };
  return from_db(except_run_id ? pool.fetch_optional(kLastSuccessExcept, read_id, profile_id, *except_run_id)
                               : pool.fetch_optional(kLastSuccess, read_id, profile_id));
}

Result<void> update_run_step_status(const db::DbPool& pool, std::string_view step_id, DeployStepStatus status) {
  // The clock is read for any status, so an unreadable clock fails the move before anything is
  // written, even to a status that sets no time.
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // At most one of the two times is set. For approved both stay empty, and the statement changes
  // the status alone.
  const auto started_at = sets_started_at(status) ? std::optional<std::int64_t>(*now) : std::nullopt;
  const auto finished_at = sets_finished_at(status) ? std::optional<std::int64_t>(*now) : std::nullopt;
  auto updated = from_db(pool.execute(kUpdateStepStatus, enum_name(status), started_at, finished_at, step_id));
  if (!updated) return fail(std::move(updated.error()));
  return {};
}

}  // namespace korvelt
