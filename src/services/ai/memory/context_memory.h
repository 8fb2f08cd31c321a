#pragma once
// How the assistant's context picks its memory notes for one request: the global notes,
// then the group's, then the host's become candidates (each id once), all are ranked by
// relevance and the best five taken, notes that do not match the message filling at most
// the first three places; the taken notes are redacted and rendered. Pure apart from the queries;
// safe from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_library_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// The part of a note that the context carries.
struct ContextMemoryNote {
  std::string id;
  std::string scope;
  std::optional<std::string> scope_id;
  std::optional<std::string> title;
  std::string body;
  std::vector<std::string> tags;
};

inline constexpr std::size_t kContextMemoryLimit = 5;

ContextMemoryNote context_memory_from_note(const MemoryNote& note);

// At least 1: 5 when the title and the message contain one another, plus 2 for each
// message word longer than 3 bytes found in the body, plus 3 for each tag found in the
// message. Only A-Z are lowered before comparing.
std::uint32_t memory_relevance_score(const ContextMemoryNote& note, std::string_view message);

// Offers one note: each id becomes a candidate once (its first offer).
void collect_relevant_memory(std::vector<ContextMemoryNote>& candidates, std::set<std::string>& offered,
                             const MemoryNote& note);

// Every candidate ranked by score (ties keep their order), then the best `limit` taken;
// notes that do not match the message (score 1) take at most 3 places.
std::vector<ContextMemoryNote> take_relevant_memory(std::vector<ContextMemoryNote> candidates, std::string_view message,
                                                    std::size_t limit);

// The notes of the global scope, then of `group_id` and of `host_id` when they are not
// empty, all of them ranked before the best are taken. A failed query is the result.
Result<std::vector<ContextMemoryNote>> pick_context_memory(const db::DbPool& pool, std::string_view message,
                                                           const std::optional<std::string>& group_id,
                                                           const std::optional<std::string>& host_id);

// Body and title replaced by their redacted forms; the number of shapes matched per field.
std::size_t redact_memory_notes(std::vector<ContextMemoryNote>& notes);

// "[" + title (or "Memory") + "] " + trimmed body, one line per note.
std::string format_memory_lines(const std::vector<ContextMemoryNote>& notes);

}  // namespace korvelt::ai
