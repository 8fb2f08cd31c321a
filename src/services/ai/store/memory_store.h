#pragma once
// The memory notes the context draws on: the scope queries (newest first, at most 200),
// the stamp of last use, and the relevance score the context ranks notes by. Safe from
// any thread; each statement borrows a pooled connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// With a scope id: that scope's notes whose scope_id is the id or NULL; without: all of it.
Result<std::vector<MemoryNote>> query_memory_notes(const db::DbPool& pool, std::string_view scope,
                                                   const std::optional<std::string>& scope_id);

// Stamps last_used_at with one time for all; the first failing update ends the stamping
// and is dropped.
void mark_memory_used(const db::DbPool& pool, const std::vector<std::string>& ids);

// At least 1: 5 when the title and the query contain one another, plus 2 for each query
// word longer than 3 bytes in the body, plus 3 for each tag in the query (ASCII case ignored).
unsigned memory_relevance_score(const MemoryNote& note, std::string_view query);

// Title and body replaced by their redacted forms; the number of matched shapes.
std::size_t redact_memory_notes(std::vector<MemoryNote>& notes);

// "[" + title (or "Memory") + "] " + trimmed body, one line per note.
std::string format_memory_lines(const std::vector<MemoryNote>& notes);

}  // namespace korvelt::ai
