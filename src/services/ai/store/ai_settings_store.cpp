/*
 * Keeps the assistant settings in a single row with the id "default". Loading reads that row and,
 * when it is missing, inserts the defaults, reading once more if another caller inserted first.
 * Saving goes through a load so that its UPDATE has a row to hit. The writers' mutex is not
 * recursive and store_provider_models calls both load and save while holding it, so neither of
 * them may take it.
 */
#include "services/ai/store/ai_settings_store.h"

#include <exception>
#include <tuple>

#include "base/clock.h"
#include "records/ai_library_record_json.h"
#include "storage/stored_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

// A document that does not read falls back to the defaults as a whole.
AiSettingsConfig stored_config(std::string_view text) {
  return read_ai_settings_config(text).value_or(AiSettingsConfig{});
}

// Supplies the column list and the decoder for reads, and the column list of the INSERT in
// load_ai_settings. The values bound there follow this order, so a column added or moved here must
// be added or moved there too.
constexpr std::tuple kSettingsColumns{
    stored("id", &AiSettings::id),
    stored("enabled", &AiSettings::enabled),
    stored("default_provider", &AiSettings::default_provider),
    stored("default_model", &AiSettings::default_model),
    stored("local_only", &AiSettings::local_only),
    stored("preview_context", &AiSettings::preview_context),
    stored("redaction_mode", &AiSettings::redaction_mode),
    stored_as("config", &AiSettings::config, stored_config),
    stored("updated_at", &AiSettings::updated_at),
};

// save_ai_settings binds its values in the order of these placeholders, with the row id last.
constexpr std::string_view kUpdate =
    "UPDATE ai_settings SET enabled = ?, default_provider = ?, default_model = ?, local_only = ?, "
    "preview_context = ?, redaction_mode = ?, config = ?, updated_at = ? WHERE id = ?";

Result<std::optional<AiSettings>> read_row(const db::DbPool& pool) {
  return from_db(pool.fetch_optional("SELECT " + column_list(kSettingsColumns) + " FROM ai_settings WHERE id = ?",
                                     decode_with(kSettingsColumns), "default"));
}

// An exception while serializing becomes an empty JSON object, so it does not escape from a
// function that reports failure through Result.
std::string config_text(const AiSettingsConfig& config) {
  try {
    return serialize_ai_settings_config(config);
  } catch (const std::exception&) {
    return "{}";
  }
}

}  // namespace

Result<AiSettings> load_ai_settings(const db::DbPool& pool) {
  auto row = read_row(pool);
  if (!row) return fail(std::move(row.error()));
  // Two layers are opened here: the Result says whether the query ran, the optional inside it
  // whether a row was found.
  if (*row) return std::move(**row);
  // After a successful insert this default-built record is returned without a read-back, so the
  // literals bound below must stay in step with the member defaults of AiSettings.
  AiSettings settings;
  settings.updated_at = now_unix_seconds().value_or(0);
  // Two first readers may race to create the row; the second finds it there.
  auto inserted = from_db(pool.execute("INSERT INTO ai_settings (" + column_list(kSettingsColumns) +
                                           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO NOTHING",
                                       "default", 0, std::nullopt, std::nullopt, 0, 1, "strict",
                                       "{}", settings.updated_at));
  if (!inserted) return fail(std::move(inserted.error()));
  // One changed row means this call created it; zero means the conflict clause skipped the insert,
  // and the row already there is read instead.
  if (*inserted != 0) return settings;
  auto existing = read_row(pool);
  if (!existing) return fail(std::move(existing.error()));
  if (*existing) return std::move(**existing);
  // Reached only when the row disappeared between the skipped insert and the second read.
  return settings;
}

Result<AiSettings> save_ai_settings(const db::DbPool& pool, AiSettings settings) {
  // The loaded record is discarded; the call is made for its side effect of creating the row,
  // since an UPDATE on a missing row changes nothing and still succeeds.
  if (auto present = load_ai_settings(pool); !present) return fail(std::move(present.error()));
  settings.updated_at = now_unix_seconds().value_or(0);
  auto written = from_db(pool.execute(kUpdate, settings.enabled, settings.default_provider, settings.default_model,
                                      settings.local_only, settings.preview_context, settings.redaction_mode,
                                      config_text(settings.config), settings.updated_at, "default"));
  if (!written) return fail(std::move(written.error()));
  return settings;
}

std::unique_lock<std::mutex> lock_ai_settings_writes() {
  // One mutex for the whole process, built on the first call; the language makes that
  // initialization thread-safe.
  static std::mutex writers;
  return std::unique_lock(writers);
}

Result<AiSettings> store_provider_models(const db::DbPool& pool, std::string_view provider_id,
                                         std::vector<std::string> models) {
  const auto writing = lock_ai_settings_writes();
  auto settings = load_ai_settings(pool);
  if (!settings) return settings;
  // Only this provider's entry changes; the lists of other providers go back as loaded.
  settings->config.provider_models.insert_or_assign(std::string(provider_id), std::move(models));
  return save_ai_settings(pool, std::move(*settings));
}

}  // namespace korvelt::ai
