/*
 * Keeps the user's settings in one table row and moves them between that row and the Settings
 * value callers see. A read decodes the columns into a SettingsRow, then checks ranges and unpacks
 * the config text to build Settings; a write packs the four config values back into text and binds
 * the rest column by column. get_settings inserts the defaults when the row is absent, and
 * update_settings relies on that, since its UPDATE needs a row to change. Both end by reading the
 * row again, so callers receive what the table holds.
 */
#include "storage/repositories/settings_repository.h"

#include <limits>

#include "records/input_checks.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kGetSettings =
    "SELECT id, theme, font_family, font_size, cursor_style, scrollback,\n"
    "                default_port, default_user, confirm_disconnect, auto_update, telemetry, config\n"
    "         FROM settings WHERE id = ?";
// ON CONFLICT: two first reads at the same moment must both succeed.
constexpr std::string_view kInsertSettings =
    "INSERT INTO settings (\n"
    "            id, theme, font_family, font_size, cursor_style, scrollback,\n"
    "            default_port, default_user, confirm_disconnect, auto_update, telemetry, config\n"
    "         ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "         ON CONFLICT(id) DO NOTHING";
// Parameters bind by position: the eleven values in SET order, then the id as the twelfth. A
// column added here needs its argument at the same place in update_settings.
constexpr std::string_view kUpdateSettings =
    "UPDATE settings SET\n"
    "            theme = ?, font_family = ?, font_size = ?, cursor_style = ?, scrollback = ?,\n"
    "            default_port = ?, default_user = ?, confirm_disconnect = ?, auto_update = ?,\n"
    "            telemetry = ?, config = ?\n"
    "         WHERE id = ?";

// Tells whether a stored 64-bit integer can be narrowed to T without changing. The sign is tested
// first so the comparison can be made unsigned: with a 16-bit T, 65535 fits, while 65536 and -1 do
// not.
template <typename T>
bool fits(std::int64_t value) {
  return value >= 0 && static_cast<std::uint64_t>(value) <= std::numeric_limits<T>::max();
}

// Keeps two outcomes apart: a failed Result means the read or conversion failed, while a
// successful empty optional means there is no row yet. get_settings inserts defaults in the second
// case and must not do so in the first.
Result<std::optional<Settings>> read_stored(const db::DbPool& pool) {
  auto row = from_db(pool.fetch_optional(kGetSettings, read_settings_row, kSettingsRowId));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<Settings>();
  auto settings = settings_from_row(std::move(**row));
  if (!settings) return fail(std::move(settings.error()));
  return std::optional<Settings>(std::move(*settings));
}

}  // namespace

// The values are positional and follow the member order of Settings; the last four are the ones
// stored in the config text, not in columns of their own.
Settings default_settings() {
  return Settings{kSettingsRowId, "dark", "JetBrains Mono", 14,   "block", 10000, 22, std::nullopt, true,
                  true,           false,  std::nullopt,     true, true,    true};
}

db::DbResult<SettingsRow> read_settings_row(db::RowReader& row) {
  SettingsRow settings{row.text("id"),
                       row.text("theme"),
                       row.text("font_family"),
                       row.integer("font_size"),
                       row.text("cursor_style"),
                       row.integer("scrollback"),
                       row.integer("default_port"),
                       row.optional_text("default_user"),
                       row.integer("confirm_disconnect"),
                       row.integer("auto_update"),
                       row.integer("telemetry"),
                       row.text("config")};
  return row.finish(std::move(settings));
}

Result<Settings> settings_from_row(SettingsRow row) {
  // Must run before the casts below: a stored port of 65536 would otherwise turn silently into 0.
  if (!fits<std::uint16_t>(row.font_size) || !fits<std::uint32_t>(row.scrollback) ||
      !fits<std::uint16_t>(row.default_port)) {
    return fail(AppError::database());
  }
  const SettingsConfig config = read_settings_config(row.config).value_or(SettingsConfig{});
  // The three flags need no range check, because any nonzero integer counts as true.
  return Settings{std::move(row.id),
                  std::move(row.theme),
                  std::move(row.font_family),
                  static_cast<std::uint16_t>(row.font_size),
                  std::move(row.cursor_style),
                  static_cast<std::uint32_t>(row.scrollback),
                  static_cast<std::uint16_t>(row.default_port),
                  std::move(row.default_user),
                  row.confirm_disconnect != 0,
                  row.auto_update != 0,
                  row.telemetry != 0,
                  config.local_shell,
                  config.restore_tabs,
                  config.reconnect_enabled,
                  config.deploy_enabled};
}

Result<Settings> get_settings(const db::DbPool& pool) {
  auto stored = read_stored(pool);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored) return std::move(**stored);
  const Settings defaults = default_settings();
  const std::string config = encode_settings_config(
      {defaults.local_shell, defaults.restore_tabs, defaults.reconnect_enabled, defaults.deploy_enabled});
  // When another caller inserted the row first, this succeeds without writing, so the count is not
  // looked at. The read that follows then returns the other caller's row.
  auto inserted =
      from_db(pool.execute(kInsertSettings, defaults.id, defaults.theme, defaults.font_family, defaults.font_size,
                           defaults.cursor_style, defaults.scrollback, defaults.default_port, defaults.default_user,
                           defaults.confirm_disconnect, defaults.auto_update, defaults.telemetry, config));
  if (!inserted) return fail(std::move(inserted.error()));
  stored = read_stored(pool);
  if (!stored) return fail(std::move(stored.error()));
  // Falls back to the defaults if the row has disappeared again between the insert and this read.
  return stored->value_or(defaults);
}

Result<Settings> update_settings(const db::DbPool& pool, SettingsInput raw_input) {
  auto input = validate_settings(std::move(raw_input));
  if (!input) return fail(std::move(input.error()));
  // Makes sure the row exists; what it holds now is replaced below.
  if (auto existing = get_settings(pool); !existing) return fail(std::move(existing.error()));
  const std::string config = encode_settings_config(
      {input->local_shell, input->restore_tabs, input->reconnect_enabled, input->deploy_enabled});
  // SQLite counts matched rows, so saving values equal to the stored ones still reports one
  // changed row.
  auto changed = from_db(pool.execute(kUpdateSettings, input->theme, input->font_family, input->font_size,
                                      input->cursor_style, input->scrollback, input->default_port,
                                      input->default_user, input->confirm_disconnect, input->auto_update,
                                      input->telemetry, config, kSettingsRowId));
  if (!changed) return fail(std::move(changed.error()));
  // Zero means the row was removed after the check above; the two steps are separate pool calls,
  // not one transaction.
  if (*changed == 0) return fail(AppError::not_found("Settings"));
  return get_settings(pool);
}

}  // namespace korvelt
