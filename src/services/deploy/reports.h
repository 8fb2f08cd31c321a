#pragma once
// What deploy hands back as text: the rollback plan and its preview, the DEPLOY CONTEXT
// block for the assistant and the Markdown audit of recorded runs. Reads only; safe
// from any thread.

#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/deploy_plan.h"
#include "records/deploy_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

struct RollbackPreview {
  std::optional<DeployPlan> plan;
  std::optional<std::string> previous_live_revision;
};

// Nothing when the profile has no successful forward deploy to return to.
Result<std::optional<DeployPlan>> build_rollback_plan(const db::DbPool& pool, const DeployProfile& profile,
                                                      const std::optional<std::string>& before_run_id);
Result<RollbackPreview> preview_rollback(const db::DbPool& pool, const std::string& profile_id,
                                         const std::optional<std::string>& before_run_id);
// The profile and the checked plan of a rollback start; VALIDATION when there is no target.
Result<DeployPlan> rollback_plan_for_start(const db::DbPool& pool, const std::string& profile_id,
                                           const std::optional<std::string>& before_run_id);

std::string summarize_diff_for_ai(std::string_view diff);
Result<std::string> deploy_context_text(const db::DbPool& pool, const std::string& profile_id);

// A command as the audit shows it: values redacted, skip patterns (--exclude=) as written.
std::string redact_command_text(std::string_view command);
std::string render_deploy_audit_markdown(const DeployRun& run, const DeployProfile& profile);
std::string render_deploy_history_markdown(const std::vector<DeployRun>& runs, const DeployProfile& profile);
Result<std::string> deploy_audit_export(const db::DbPool& pool, const std::string& profile_id,
                                        const std::optional<std::string>& run_id, std::optional<std::int64_t> limit);

}  // namespace korvelt
