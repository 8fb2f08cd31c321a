/*
 * Holds the SQL for memory notes. Reads share one column tuple and one SELECT builder and differ
 * only in the clauses they add. Insert and update store the tag list as a single text value, which
 * the tuple's decoder turns back into a list. Update and delete return row counts, leaving it to
 * the caller to decide what zero means, while the last-use stamp reports nothing at all.
 */
#include "services/ai/store/memory_store.h"

#include <tuple>

#include "storage/stored_columns.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt::ai {

namespace {

constexpr std::tuple kMemoryColumns{
    stored("id", &MemoryNote::id),
    stored("scope", &MemoryNote::scope),
    stored("scope_id", &MemoryNote::scope_id),
    stored("title", &MemoryNote::title),
    stored("body", &MemoryNote::body),
    stored("tags", &MemoryNote::tags),
    stored("source", &MemoryNote::source),
    stored("created_at", &MemoryNote::created_at),
    stored("updated_at", &MemoryNote::updated_at),
    stored("last_used_at", &MemoryNote::last_used_at),
};

// The clauses are pasted in as SQL, so they must be fixed text with placeholders for the values.
std::string select_notes(std::string_view clauses) {
  return "SELECT " + column_list(kMemoryColumns) + " FROM ai_memory " + std::string(clauses);
}

}  // namespace

Result<std::optional<MemoryNote>> get_memory_note(const db::DbPool& pool, std::string_view id) {
  return from_db(pool.fetch_optional(select_notes("WHERE id = ?"), decode_with(kMemoryColumns), id));
}

Result<std::vector<MemoryNote>> query_memory_notes(const db::DbPool& pool, const std::optional<std::string>& scope,
                                                   const std::optional<std::string>& scope_id) {
  const auto decode = decode_with(kMemoryColumns);
  if (!scope) return from_db(pool.fetch_all(select_notes("ORDER BY updated_at DESC LIMIT 200"), decode));
  if (!scope_id) {
    return from_db(pool.fetch_all(select_notes("WHERE scope = ? ORDER BY updated_at DESC LIMIT 200"), decode, *scope));
  }
  // In SQL a comparison with NULL is never true, so notes without a scope id need their own test.
  // For scope "host" and id "h1", the rows ("host", "h1") and ("host", NULL) match, while ("host",
  // "h2") does not.
  return from_db(pool.fetch_all(
      select_notes("WHERE scope = ? AND (scope_id = ? OR scope_id IS NULL) ORDER BY updated_at DESC LIMIT 200"), decode,
      *scope, *scope_id));
}

// last_used_at is left out even if the note carries one; mark_memory_used is what sets it.
Result<void> insert_memory_row(const db::DbPool& pool, const MemoryNote& note) {
  auto inserted = from_db(pool.execute(
      "INSERT INTO ai_memory (id, scope, scope_id, title, body, tags, source, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      note.id, note.scope, note.scope_id, note.title, note.body, write_text_list(note.tags), note.source,
      note.created_at, note.updated_at));
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

// The row is chosen by the `id` argument and note.id is not looked at. Source, created_at and
// last_used_at keep their stored values.
Result<std::int64_t> update_memory_row(const db::DbPool& pool, std::string_view id, const MemoryNote& note) {
  return from_db(pool.execute(
      "UPDATE ai_memory SET scope = ?, scope_id = ?, title = ?, body = ?, tags = ?, updated_at = ? WHERE id = ?",
      note.scope, note.scope_id, note.title, note.body, write_text_list(note.tags), note.updated_at, id));
}

Result<std::int64_t> delete_memory_row(const db::DbPool& pool, std::string_view id) {
  return from_db(pool.execute("DELETE FROM ai_memory WHERE id = ?", id));
}

void mark_memory_used(const db::DbPool& pool, const std::vector<std::string>& ids, Result<std::int64_t> now) {
  // Resolved once before the loop, so the notes used together carry the same time.
  const std::int64_t stamp = now.value_or(0);
  for (const auto& id : ids) {
    // An id without a row changes nothing and the loop goes on; only a database error ends it. If
    // the second of three ids fails, the first stays stamped and the third is not tried.
    if (!from_db(pool.execute("UPDATE ai_memory SET last_used_at = ? WHERE id = ?", stamp, id))) return;
  }
}

}  // namespace korvelt::ai
