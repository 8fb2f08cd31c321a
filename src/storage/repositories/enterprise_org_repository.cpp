/*
 * Loads the organization settings from their single row and overwrites that row on request. Both
 * list columns are stored as JSON text and converted on the way in and out. An update checks the
 * name first, then writes all settings in one statement and answers through the same read that
 * other callers use. Neither call inserts, so a missing row is reported as not found by both.
 */
#include "storage/repositories/enterprise_org_repository.h"

#include "base/clock.h"
#include "base/text.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kOrgId = "default";
constexpr std::string_view kEntity = "Organization settings";

constexpr std::string_view kGetOrg =
    "SELECT id, org_name, org_slug, allowed_providers_json, blocked_tools_json, require_local_only_prod,\n"
    "         audit_export_path, shared_reports_path, trusted_toolkit_public_key, updated_at\n"
    "         FROM enterprise_org WHERE id = ?";
// The nine assigned values and the id are bound by position; moving a column here means moving its
// argument in update_enterprise_org as well.
constexpr std::string_view kUpdateOrg =
    "UPDATE enterprise_org\n"
    "         SET org_name = ?, org_slug = ?, allowed_providers_json = ?, blocked_tools_json = ?,\n"
    "             require_local_only_prod = ?, audit_export_path = ?, shared_reports_path = ?,\n"
    "             trusted_toolkit_public_key = ?, updated_at = ?\n"
    "         WHERE id = ?";

db::DbResult<EnterpriseOrg> decode_org_row(db::RowReader& row) {
  EnterpriseOrg org;
  org.id = row.text("id");
  org.org_name = row.text("org_name");
  org.org_slug = row.text("org_slug");
  org.allowed_providers = read_text_list(row.text("allowed_providers_json")).value_or(std::vector<std::string>{});
  org.blocked_tools = read_text_list(row.text("blocked_tools_json")).value_or(std::vector<std::string>{});
  org.require_local_only_prod = row.integer("require_local_only_prod") != 0;
  org.audit_export_path = row.optional_text("audit_export_path");
  org.shared_reports_path = row.optional_text("shared_reports_path");
  org.trusted_toolkit_public_key = row.optional_text("trusted_toolkit_public_key");
  org.updated_at = row.integer("updated_at");
  return row.finish(std::move(org));
}

}  // namespace

Result<EnterpriseOrg> get_enterprise_org(const db::DbPool& pool) {
  auto row = from_db(pool.fetch_optional(kGetOrg, decode_org_row, kOrgId));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found(kEntity));
  return std::move(**row);
}

Result<EnterpriseOrg> update_enterprise_org(const db::DbPool& pool, const EnterpriseOrgInput& input) {
  // Trimming comes before the test, so a name of blanks alone is refused as empty. The slug is
  // trimmed as well but may end up empty.
  const std::string name = trim_text(input.org_name);
  if (name.empty()) return fail(AppError::required("Organization name"));
  const std::string providers = write_text_list(input.allowed_providers);
  const std::string blocked = write_text_list(input.blocked_tools);
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto changed = from_db(pool.execute(
      kUpdateOrg, name, trim_text(input.org_slug), providers, blocked,
      input.require_local_only_prod, trim_optional_text(input.audit_export_path),
      trim_optional_text(input.shared_reports_path), trim_optional_text(input.trusted_toolkit_public_key), *now,
      kOrgId));
  if (!changed) return fail(std::move(changed.error()));
  // SQLite counts a matched row as changed even when the new values equal the old, so 0 means that
  // the row is missing, not that nothing differed.
  if (*changed == 0) return fail(AppError::not_found(kEntity));
  return get_enterprise_org(pool);
}

}  // namespace korvelt
