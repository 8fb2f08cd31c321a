#pragma once
// The statements of the memory notes: one note by id, the scope queries (newest first, at
// most 200), the insert, the rewrite of a note's text, the delete and the stamp of last
// use. No rule is checked here (see services/ai/memory). Safe from any thread; each
// statement borrows a pooled connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/clock.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// Absent when no row has the id.
Result<std::optional<MemoryNote>> get_memory_note(const db::DbPool& pool, std::string_view id);

// No scope: every note (a scope id alone is ignored). A scope alone: that scope's notes.
// Both: that scope's notes whose scope_id is the id or NULL.
Result<std::vector<MemoryNote>> query_memory_notes(const db::DbPool& pool, const std::optional<std::string>& scope,
                                                   const std::optional<std::string>& scope_id);

// Every column but last_used_at, as the note holds it.
Result<void> insert_memory_row(const db::DbPool& pool, const MemoryNote& note);

// Rewrites scope, scope id, title, body, tags and updated_at of the row `id`; the number
// of rows changed (0 when none has the id).
Result<std::int64_t> update_memory_row(const db::DbPool& pool, std::string_view id, const MemoryNote& note);

// The number of rows removed.
Result<std::int64_t> delete_memory_row(const db::DbPool& pool, std::string_view id);

// Stamps last_used_at with one time for all, one statement per id in order; the first
// failing statement ends the stamping and is dropped. An unreadable clock stamps 0.
void mark_memory_used(const db::DbPool& pool, const std::vector<std::string>& ids,
                      Result<std::int64_t> now = now_unix_seconds());

}  // namespace korvelt::ai
