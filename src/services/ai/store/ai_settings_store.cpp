#include "services/ai/store/ai_settings_store.h"

#include "app/clock.h"
#include "records/ai_library_record_json.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

db::DbResult<AiSettings> decode_settings(db::RowReader& row) {
  AiSettings settings;
  settings.id = row.text("id");
  settings.enabled = row.integer("enabled") != 0;
  settings.default_provider = row.optional_text("default_provider");
  settings.default_model = row.optional_text("default_model");
  settings.local_only = row.integer("local_only") != 0;
  settings.preview_context = row.integer("preview_context") != 0;
  settings.redaction_mode = row.text("redaction_mode");
  const std::string config = row.text("config");
  settings.updated_at = row.integer("updated_at");
  // A document that does not read falls back to the defaults as a whole.
  settings.config = read_ai_settings_config(config).value_or(AiSettingsConfig{});
  return row.finish(std::move(settings));
}

}  // namespace

Result<AiSettings> load_ai_settings(const db::DbPool& pool) {
  auto row = from_db(pool.fetch_optional(
      "SELECT id, enabled, default_provider, default_model, local_only, preview_context, redaction_mode, config, "
      "updated_at FROM ai_settings WHERE id = ?",
      decode_settings, "default"));
  if (!row) return fail(std::move(row.error()));
  if (*row) return std::move(**row);
  AiSettings settings;
  settings.updated_at = now_unix_seconds().value_or(0);
  auto inserted = from_db(pool.execute(
      "INSERT INTO ai_settings (id, enabled, default_provider, default_model, local_only, preview_context, "
      "redaction_mode, config, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      "default", 0, std::nullopt, std::nullopt, 0, 1, "strict", "{}", settings.updated_at));
  if (!inserted) return fail(std::move(inserted.error()));
  return settings;
}

}  // namespace korvelt::ai
