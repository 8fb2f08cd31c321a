#include "services/ai/store/memory_store.h"

#include "app/clock.h"
#include "app/text.h"
#include "storage/json_columns.h"
#include "services/redaction/redact.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kMemoryColumns =
    "SELECT id, scope, scope_id, title, body, tags, source, created_at, updated_at, last_used_at FROM ai_memory ";

db::DbResult<MemoryNote> decode_note(db::RowReader& row) {
  MemoryNote note;
  note.id = row.text("id");
  note.scope = row.text("scope");
  note.scope_id = row.optional_text("scope_id");
  note.title = row.optional_text("title");
  note.body = row.text("body");
  const std::string tags = row.text("tags");
  note.source = row.text("source");
  note.created_at = row.integer("created_at");
  note.updated_at = row.integer("updated_at");
  note.last_used_at = row.optional_integer("last_used_at");
  note.tags = read_text_list(tags).value_or(std::vector<std::string>{});
  return row.finish(std::move(note));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

Result<std::vector<MemoryNote>> query_memory_notes(const db::DbPool& pool, std::string_view scope,
                                                   const std::optional<std::string>& scope_id) {
  if (scope_id) {
    return from_db(pool.fetch_all(
        std::string(kMemoryColumns) +
            "WHERE scope = ? AND (scope_id = ? OR scope_id IS NULL) ORDER BY updated_at DESC LIMIT 200",
        decode_note, scope, *scope_id));
  }
  return from_db(pool.fetch_all(std::string(kMemoryColumns) + "WHERE scope = ? ORDER BY updated_at DESC LIMIT 200",
                                decode_note, scope));
}

void mark_memory_used(const db::DbPool& pool, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  const std::int64_t now = now_unix_seconds().value_or(0);
  for (const auto& id : ids) {
    if (!from_db(pool.execute("UPDATE ai_memory SET last_used_at = ? WHERE id = ?", now, id))) return;
  }
}

unsigned memory_relevance_score(const MemoryNote& note, std::string_view query_text) {
  const std::string query = ascii_lower(query_text);
  const std::string body = ascii_lower(note.body);
  unsigned score = 1;
  if (note.title) {
    const std::string title = ascii_lower(*note.title);
    if (contains(title, query) || contains(query, title)) score = 5;
  }
  for (const auto word : words_of(query)) {
    if (word.size() > 3 && contains(body, word)) score += 2;
  }
  for (const auto& tag : note.tags) {
    if (contains(query, ascii_lower(tag))) score += 3;
  }
  return score;
}

std::size_t redact_memory_notes(std::vector<MemoryNote>& notes) {
  std::size_t count = 0;
  for (auto& note : notes) {
    auto body = redact_secrets(note.body);
    note.body = std::move(body.text);
    count += body.matches.size();
    if (note.title) {
      auto title = redact_secrets(*note.title);
      note.title = std::move(title.text);
      count += title.matches.size();
    }
  }
  return count;
}

std::string format_memory_lines(const std::vector<MemoryNote>& notes) {
  std::string out;
  for (const auto& note : notes) {
    if (!out.empty()) out += '\n';
    out += "[" + note.title.value_or("Memory") + "] " + trim_text(note.body);
  }
  return out;
}

}  // namespace korvelt::ai
