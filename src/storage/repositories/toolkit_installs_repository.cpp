#include "storage/repositories/toolkit_installs_repository.h"

#include "app/clock.h"
#include "app/text.h"
#include "records/toolkit_record_json.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kEntity = "Toolkit";

constexpr std::string_view kListToolkits =
    "SELECT id, manifest_id, name, version, source_path, permissions_json, contributes_json,\n"
    "         snippet_ids_json, signature, enabled, loaded_at, created_at, updated_at, signature_status\n"
    "         FROM ai_toolkit_installs ORDER BY updated_at DESC";
constexpr std::string_view kGetToolkit =
    "SELECT id, manifest_id, name, version, source_path, permissions_json, contributes_json,\n"
    "         snippet_ids_json, signature, enabled, loaded_at, created_at, updated_at, signature_status\n"
    "         FROM ai_toolkit_installs WHERE id = ?";

constexpr std::string_view kManifestInstalled = "SELECT 1 AS found FROM ai_toolkit_installs WHERE manifest_id = ?";
constexpr std::string_view kInsertToolkit =
    "INSERT INTO ai_toolkit_installs (id, manifest_id, name, version, source_path, manifest_json,\n"
    "         permissions_json, contributes_json, snippet_ids_json, enabled, signature, loaded_at, created_at,\n"
    "         updated_at, signature_status)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)";
constexpr std::string_view kDeleteToolkit = "DELETE FROM ai_toolkit_installs WHERE id = ?";

db::DbResult<ToolkitInstallRow> decode_toolkit_row(db::RowReader& row) {
  ToolkitInstallRow toolkit;
  toolkit.id = row.text("id");
  toolkit.manifest_id = row.text("manifest_id");
  toolkit.name = row.text("name");
  toolkit.version = row.text("version");
  toolkit.source_path = row.text("source_path");
  toolkit.permissions_json = row.text("permissions_json");
  toolkit.contributes_json = row.text("contributes_json");
  toolkit.snippet_ids_json = row.text("snippet_ids_json");
  toolkit.signature = row.optional_text("signature");
  toolkit.enabled = row.integer("enabled");
  toolkit.loaded_at = row.integer("loaded_at");
  toolkit.created_at = row.integer("created_at");
  toolkit.updated_at = row.integer("updated_at");
  toolkit.signature_status = row.optional_text("signature_status");
  return row.finish(std::move(toolkit));
}

ToolkitSignatureStatus stored_signature_status(const ToolkitInstallRow& row) {
  if (row.signature_status) {
    if (auto recorded = enum_from_name<ToolkitSignatureStatus>(*row.signature_status)) return *recorded;
  }
  const bool signed_manifest = row.signature && !trim_text(*row.signature).empty();
  return signed_manifest ? ToolkitSignatureStatus::kPresentUnverified : ToolkitSignatureStatus::kUnsigned;
}

}  // namespace

Result<InstalledToolkit> installed_toolkit_from_row(ToolkitInstallRow row) {
  auto permissions = read_document<ToolkitPermissions>(row.permissions_json);
  if (!permissions) return fail(AppError::validation("Stored toolkit permissions are invalid."));
  auto contributes = read_document<ToolkitContributes>(row.contributes_json);
  if (!contributes) return fail(AppError::validation("Stored toolkit contributions are invalid."));
  InstalledToolkit toolkit;
  toolkit.signature_status = stored_signature_status(row);
  toolkit.id = std::move(row.id);
  toolkit.manifest_id = std::move(row.manifest_id);
  toolkit.name = std::move(row.name);
  toolkit.version = std::move(row.version);
  toolkit.source_path = std::move(row.source_path);
  toolkit.permissions = *permissions;
  toolkit.contributes = std::move(*contributes);
  toolkit.snippet_ids = read_text_list(row.snippet_ids_json).value_or(std::vector<std::string>{});
  toolkit.enabled = row.enabled != 0;
  toolkit.signature = std::move(row.signature);
  toolkit.loaded_at = row.loaded_at;
  toolkit.created_at = row.created_at;
  toolkit.updated_at = row.updated_at;
  return toolkit;
}

Result<std::vector<InstalledToolkit>> list_installed_toolkits(const db::DbPool& pool) {
  auto rows = from_db(pool.fetch_all(kListToolkits, decode_toolkit_row));
  if (!rows) return fail(std::move(rows.error()));
  std::vector<InstalledToolkit> toolkits;
  toolkits.reserve(rows->size());
  for (auto& row : *rows) {
    auto toolkit = installed_toolkit_from_row(std::move(row));
    if (!toolkit) return fail(std::move(toolkit.error()));
    toolkits.push_back(std::move(*toolkit));
  }
  return toolkits;
}

Result<InstalledToolkit> get_installed_toolkit(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetToolkit, decode_toolkit_row, id));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found(kEntity));
  return installed_toolkit_from_row(std::move(**row));
}

Result<bool> toolkit_manifest_installed(db::Connection& connection, std::string_view manifest_id) {
  auto found = from_db(connection.fetch_optional(
      kManifestInstalled, [](db::RowReader& row) { return row.finish(row.integer("found")); }, manifest_id));
  if (!found) return fail(std::move(found.error()));
  return found->has_value();
}

Result<std::string> insert_installed_toolkit(db::Connection& connection, const NewToolkitInstall& install) {
  const ToolkitManifest& manifest = install.manifest;
  const std::string permissions = serialize_toolkit_permissions(manifest.permissions);
  const std::string contributes = serialize_toolkit_contributes(manifest.contributes);
  const std::string snippet_ids = write_text_list(install.snippet_ids);
  const std::string manifest_json = serialize_toolkit_manifest(manifest);
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  std::string id = new_uuid();
  auto inserted = from_db(connection.execute(kInsertToolkit, id, manifest.id, manifest.name, manifest.version,
                                             install.source_path, manifest_json, permissions, contributes,
                                             snippet_ids, manifest.signature, *now, *now, *now,
                                             enum_name(install.signature_status)));
  if (!inserted) return fail(std::move(inserted.error()));
  return id;
}

Result<void> delete_installed_toolkit(const db::DbPool& pool, std::string_view id) {
  auto deleted = from_db(pool.execute(kDeleteToolkit, id));
  if (!deleted) return fail(std::move(deleted.error()));
  if (*deleted == 0) return fail(AppError::not_found(kEntity));
  return {};
}

}  // namespace korvelt
