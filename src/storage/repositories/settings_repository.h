#pragma once
// The user's settings: the one row "default" of the settings table, created with the
// default values on first read, plus the four values of its config document; an update
// replaces the whole row. Safe from any thread; each call borrows pooled connections.

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.h"
#include "records/inventory_inputs.h"
#include "records/inventory_records.h"
#include "storage/settings_config.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

inline constexpr const char* kSettingsRowId = "default";

// The settings row as read, by column name.
struct SettingsRow {
  std::string id;
  std::string theme;
  std::string font_family;
  std::int64_t font_size = 0;
  std::string cursor_style;
  std::int64_t scrollback = 0;
  std::int64_t default_port = 0;
  std::optional<std::string> default_user;
  std::int64_t confirm_disconnect = 0;
  std::int64_t auto_update = 0;
  std::int64_t telemetry = 0;
  std::string config;
};

Settings default_settings();

db::DbResult<SettingsRow> read_settings_row(db::RowReader& row);
// DATABASE (nothing logged) when a number does not fit its field; a config text that does
// not read gives the four config defaults instead of failing.
Result<Settings> settings_from_row(SettingsRow row);

// The row "default"; when it is missing the default row is inserted (a concurrent first
// read that inserted it already wins) and read back.
Result<Settings> get_settings(const db::DbPool& pool);
// The input passes validate_settings first (nothing is read or written when it fails);
// every column and the whole config document are rewritten, then read back.
Result<Settings> update_settings(const db::DbPool& pool, SettingsInput input);

}  // namespace korvelt
