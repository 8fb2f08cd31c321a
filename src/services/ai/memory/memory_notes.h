#pragma once
// The user's memory notes as the ai_memory_ commands handle them: the checks on a note's
// input, and create, update, get and delete with their not-found rules. Titles and tags
// are stored redacted; a body that holds a secret shape is refused instead. Safe from any
// thread; every statement runs on the given pool.

#include <cstdint>
#include <string_view>

#include "base/app_error.h"
#include "base/clock.h"
#include "records/ai_inputs.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// The first failed check as VALIDATION: blank body, trimmed body over 4000 bytes, a secret
// shape in the body, a scope other than host, group or global (after trimming).
Result<void> validate_memory_input(const MemoryInput& input);

// A new note with a random id, read back after the insert; the source defaults to "user"
// and must be user, ai_proposed or imported. An unreadable clock stamps 0.
Result<MemoryNote> create_memory_note(const db::DbPool& pool, const MemoryInput& input,
                                      Result<std::int64_t> now = now_unix_seconds());

// Rewrites scope, scope id, title, body and tags; created_at, source and last_used_at stay.
// The input is checked before the note's existence.
Result<MemoryNote> update_memory_note(const db::DbPool& pool, std::string_view id, const MemoryInput& input,
                                      Result<std::int64_t> now = now_unix_seconds());

// NOT_FOUND "Memory entry was not found." for an id without a row.
Result<MemoryNote> find_memory_note(const db::DbPool& pool, std::string_view id);
Result<void> delete_memory_note(const db::DbPool& pool, std::string_view id);

}  // namespace korvelt::ai
