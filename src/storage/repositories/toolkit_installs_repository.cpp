/*
 * Turns stored toolkit rows into InstalledToolkit records and writes new rows. Reads run a SELECT
 * built from the same column table that decodes the result, and installed_toolkit_from_row then
 * parses the JSON columns and settles the signature status. The insert and the check for an
 * installed manifest work on a connection the caller supplies, so both can share one transaction,
 * while list, get and delete go through the pool. Failures travel back as Result values, and the
 * first one ends the call.
 */
#include "storage/repositories/toolkit_installs_repository.h"

#include <tuple>

#include "base/clock.h"
#include "base/text.h"
#include "records/toolkit_record_json.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"
#include "storage/stored_columns.h"

namespace korvelt {

namespace {

constexpr std::string_view kEntity = "Toolkit";

// Both the SELECT text and the row decoder come from this table, so a column added here is
// selected and read together. The insert also writes manifest_json, which is not listed here, so
// reads do not load it.
constexpr std::tuple kToolkitColumns{
    stored("id", &ToolkitInstallRow::id),
    stored("manifest_id", &ToolkitInstallRow::manifest_id),
    stored("name", &ToolkitInstallRow::name),
    stored("version", &ToolkitInstallRow::version),
    stored("source_path", &ToolkitInstallRow::source_path),
    stored("permissions_json", &ToolkitInstallRow::permissions_json),
    stored("contributes_json", &ToolkitInstallRow::contributes_json),
    stored("snippet_ids_json", &ToolkitInstallRow::snippet_ids_json),
    stored("signature", &ToolkitInstallRow::signature),
    stored("enabled", &ToolkitInstallRow::enabled),
    stored("loaded_at", &ToolkitInstallRow::loaded_at),
    stored("created_at", &ToolkitInstallRow::created_at),
    stored("updated_at", &ToolkitInstallRow::updated_at),
    stored("signature_status", &ToolkitInstallRow::signature_status),
};

// The text in rest goes into the SQL as it stands, so it has to be fixed text. Values belong in ?
// placeholders, as the id does in get_installed_toolkit.
std::string select_toolkits(std::string_view rest) {
  return "SELECT " + column_list(kToolkitColumns) + " FROM ai_toolkit_installs " + std::string(rest);
}

// Matches the id given by the manifest, not the row id that get and delete use.
constexpr std::string_view kManifestInstalled = "SELECT 1 AS found FROM ai_toolkit_installs WHERE manifest_id = ?";
// Fifteen columns but fourteen placeholders: enabled is the literal 1, so the bound arguments pass
// from the snippet ids straight to the signature. The arguments in insert_installed_toolkit have
// to follow this column order, which is not the order of kToolkitColumns.
constexpr std::string_view kInsertToolkit =
    "INSERT INTO ai_toolkit_installs (id, manifest_id, name, version, source_path, manifest_json,\n"
    "         permissions_json, contributes_json, snippet_ids_json, enabled, signature, loaded_at, created_at,\n"
    "         updated_at, signature_status)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)";
constexpr std::string_view kDeleteToolkit = "DELETE FROM ai_toolkit_installs WHERE id = ?";

// A recorded name that enum_from_name recognises wins. Otherwise the signature text decides: none,
// or one that is empty after trimming, gives kUnsigned, and "abc" gives kPresentUnverified.
ToolkitSignatureStatus stored_signature_status(const ToolkitInstallRow& row) {
  if (row.signature_status) {
    if (auto recorded = enum_from_name<ToolkitSignatureStatus>(*row.signature_status)) return *recorded;
  }
  const bool signed_manifest = row.signature && !trim_text(*row.signature).empty();
  return signed_manifest ? ToolkitSignatureStatus::kPresentUnverified : ToolkitSignatureStatus::kUnsigned;
}

}  // namespace

Result<InstalledToolkit> installed_toolkit_from_row(ToolkitInstallRow row) {
  // Permissions are tested before contributions, so a row in which neither reads reports the
  // permissions error.
  auto permissions = read_document<ToolkitPermissions>(row.permissions_json);
  if (!permissions) return fail(AppError::validation("Stored toolkit permissions are invalid."));
  auto contributes = read_document<ToolkitContributes>(row.contributes_json);
  if (!contributes) return fail(AppError::validation("Stored toolkit contributions are invalid."));
  InstalledToolkit toolkit;
  // This looks at row.signature, so it has to run before the signature is moved out further down.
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
  auto rows = from_db(pool.fetch_all(select_toolkits("ORDER BY updated_at DESC"), decode_with(kToolkitColumns)));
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
  auto row = from_db(pool.fetch_optional(select_toolkits("WHERE id = ?"), decode_with(kToolkitColumns), id));
  // Two layers are tested in turn: the outer result holds a database failure, and the optional
  // inside it is empty when no row matched.
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found(kEntity));
  return installed_toolkit_from_row(std::move(**row));
}

Result<bool> toolkit_manifest_installed(db::Connection& connection, std::string_view manifest_id) {
  return row_exists(connection, kManifestInstalled, manifest_id);
}

Result<std::string> insert_installed_toolkit(db::Connection& connection, const NewToolkitInstall& install) {
  const ToolkitManifest& manifest = install.manifest;
  const std::string permissions = serialize_toolkit_permissions(manifest.permissions);
  const std::string contributes = serialize_toolkit_contributes(manifest.contributes);
  const std::string snippet_ids = write_text_list(install.snippet_ids);
  const std::string manifest_json = serialize_toolkit_manifest(manifest);
  // One clock reading fills loaded_at, created_at and updated_at, so the three are equal in a new
  // row. A failed reading returns before anything is written.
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
  return require_changed(from_db(pool.execute(kDeleteToolkit, id)), kEntity);
}

}  // namespace korvelt
