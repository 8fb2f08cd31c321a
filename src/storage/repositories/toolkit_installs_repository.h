#pragma once
// Installed toolkits (table ai_toolkit_installs): one row per toolkit, never updated, so
// newest updated_at first is newest installation first. The contributed snippets are
// ordinary snippets; the row keeps only their ids. Safe from any thread; each call
// borrows pooled connections, except the writes that run inside the installer's
// transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/toolkit_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// The columns the reading statements select, in their order.
struct ToolkitInstallRow {
  std::string id;
  std::string manifest_id;
  std::string name;
  std::string version;
  std::string source_path;
  std::string permissions_json;
  std::string contributes_json;
  std::string snippet_ids_json;
  std::optional<std::string> signature;
  std::int64_t enabled = 1;
  std::int64_t loaded_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> signature_status;  // what the check found at installation
};

// VALIDATION "Stored toolkit permissions are invalid." / "Stored toolkit contributions
// are invalid." when those columns do not read; unreadable snippet ids read as none. A row
// without a recorded status shows "present_unverified" when it carries a signature.
Result<InstalledToolkit> installed_toolkit_from_row(ToolkitInstallRow row);

// Newest first; the first row that does not read fails the whole list.
Result<std::vector<InstalledToolkit>> list_installed_toolkits(const db::DbPool& pool);
// NOT_FOUND "Toolkit was not found." when there is no such row.
Result<InstalledToolkit> get_installed_toolkit(const db::DbPool& pool, std::string_view id);
Result<bool> toolkit_manifest_installed(db::Connection& connection, std::string_view manifest_id);

struct NewToolkitInstall {
  const ToolkitManifest& manifest;
  std::string_view source_path;
  const std::vector<std::string>& snippet_ids;
  ToolkitSignatureStatus signature_status;
};

// Writes the row on the caller's connection (inside its transaction) and returns its id.
Result<std::string> insert_installed_toolkit(db::Connection& connection, const NewToolkitInstall& install);
// NOT_FOUND "Toolkit was not found." when no row was deleted.
Result<void> delete_installed_toolkit(const db::DbPool& pool, std::string_view id);

}  // namespace korvelt
