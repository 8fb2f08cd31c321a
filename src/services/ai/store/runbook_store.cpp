/*
 * Stores runbooks and renders them as text for the assistant. Creating one validates and trims the
 * input, inserts the row and reads it back through the same column tuple that listing uses, so
 * both give records decoded alike. Rendering touches no database: it works on the runbooks handed
 * to it and shows the title and the start of the first body line of each.
 */
#include "services/ai/store/runbook_store.h"

#include <tuple>

#include "base/text.h"
#include "base/utf8.h"
#include "storage/stored_columns.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

// The INSERT in create_runbook takes its column list from here and binds six values in this order,
// so both must change together.
constexpr std::tuple kRunbookColumns{
    stored("id", &Runbook::id),
    stored("title", &Runbook::title),
    stored("body", &Runbook::body),
    stored("tags", &Runbook::tags),
    stored("created_at", &Runbook::created_at),
    stored("updated_at", &Runbook::updated_at),
};

// Built once and shared by the read-back in create_runbook and by delete_runbook, so both report a
// missing row in the same way.
const AppError& runbook_not_found() {
  static const AppError error = AppError::not_found("Runbook");
  return error;
}

std::string_view first_line(std::string_view text) {
  // Without a newline, find gives npos and substr keeps the whole text. "a\r\nb" yields "a", as
  // the carriage return is cut off next. The result is a view into `text` and must not outlive it.
  auto line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

Result<std::vector<Runbook>> list_runbooks(const db::DbPool& pool) {
  return from_db(pool.fetch_all("SELECT " + column_list(kRunbookColumns) + " FROM ai_runbooks ORDER BY updated_at DESC",
                                decode_with(kRunbookColumns)));
}

Result<Runbook> create_runbook(const db::DbPool& pool, const RunbookInput& input, Result<std::int64_t> now) {
  const std::string title = trim_text(input.title);
  const std::string body = trim_text(input.body);
  // Checked before the clock, so blank input is reported as a validation error even when the time
  // is unreadable.
  if (title.empty() || body.empty()) return fail(AppError::validation("Runbook title and body are required."));
  if (!now) return fail(std::move(now.error()));
  const std::string id = new_uuid();
  auto inserted = from_db(pool.execute("INSERT INTO ai_runbooks (" + column_list(kRunbookColumns) +
                                           ") VALUES (?, ?, ?, ?, ?, ?)",
                                       id, title, body, write_text_list(input.tags), *now, *now));
  if (!inserted) return fail(std::move(inserted.error()));
  auto stored_runbook = from_db(pool.fetch_optional(
      "SELECT " + column_list(kRunbookColumns) + " FROM ai_runbooks WHERE id = ?", decode_with(kRunbookColumns), id));
  if (!stored_runbook) return fail(std::move(stored_runbook.error()));
  // The insert succeeded, so an absent row here means it was removed before the read.
  if (!*stored_runbook) return fail(runbook_not_found());
  return std::move(**stored_runbook);
}

Result<void> delete_runbook(const db::DbPool& pool, std::string_view id) {
  auto removed = from_db(pool.execute("DELETE FROM ai_runbooks WHERE id = ?", id));
  if (!removed) return fail(std::move(removed.error()));
  // Deleting an unknown id is no database error; the count is what reveals it.
  if (*removed == 0) return fail(runbook_not_found());
  return {};
}

std::string render_runbook_matches(const std::vector<Runbook>& runbooks) {
  if (runbooks.empty()) return {};
  std::string out = "Matching runbooks:\n";
  for (const auto& runbook : runbooks) {
    const auto line = first_line(runbook.body);
    // The cut is made at a byte count from utf8_prefix_bytes because substr counts bytes, not
    // characters. A runbook "Deploy" with the body "Drain queue\nThen restart" shows only "Drain
    // queue" after its title.
    out += "- **" + runbook.title + "** \u2014 " + std::string(line.substr(0, utf8_prefix_bytes(line, 120))) + "\n";
  }
  return out;
}

}  // namespace korvelt::ai
