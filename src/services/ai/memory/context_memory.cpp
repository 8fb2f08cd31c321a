/*
 * Gathers memory notes from up to three scopes, scores them against the message and returns the
 * best. pick_context_memory runs the queries and leaves the choice to take_relevant_memory.
 * Redacting and rendering are separate steps for the caller: format_memory_lines prints the notes
 * as given, so redact_memory_notes has to run before it.
 */
#include "services/ai/memory/context_memory.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "services/ai/store/memory_store.h"
#include "services/redaction/redact.h"

namespace korvelt::ai {

namespace {

constexpr std::size_t kNonMatchingPlaces = 3;
constexpr std::size_t kShortestScoredWord = 4;

bool non_empty(const std::optional<std::string>& id) { return id && !id->empty(); }

std::size_t redact_field(std::string& text) {
  auto outcome = redact_secrets(text);
  text = std::move(outcome.text);
  return outcome.matches.size();
}

}  // namespace

ContextMemoryNote context_memory_from_note(const MemoryNote& note) {
  // Filled by position, so this order must follow the fields of ContextMemoryNote; two swapped
  // strings would still compile.
  return {note.id, note.scope, note.scope_id, note.title, note.body, note.tags};
}

// The title match sets the score to 5, while words and tags add to it. For the message "restart
// nginx", a note titled "Nginx" with the body "restart nginx after edits" and the tag "tls" gets 5
// + 2 + 2 = 9, as the tag is not in the message.
std::uint32_t memory_relevance_score(const ContextMemoryNote& note, std::string_view message) {
  const std::string lowered = ascii_lower(message);
  std::uint32_t score = 1;
  if (note.title) {
    const std::string title = ascii_lower(*note.title);
    if (lowered.contains(title) || title.contains(lowered)) score = 5;
  }
  const std::string body = ascii_lower(note.body);
  for (const auto& word : split_at_white_space(lowered)) {
    // Matches parts of words too, so "port" is found in "report", and a word repeated in the
    // message counts each time.
    if (word.size() >= kShortestScoredWord && body.contains(word)) score += 2;
  }
  for (const auto& tag : note.tags) {
    if (lowered.contains(ascii_lower(tag))) score += 3;
  }
  return score;
}

void collect_relevant_memory(std::vector<ContextMemoryNote>& candidates, std::set<std::string>& offered,
                             const MemoryNote& note) {
  // insert reports whether the id is new, so a note offered again is ignored and the first copy
  // keeps its place.
  if (offered.insert(note.id).second) candidates.push_back(context_memory_from_note(note));
}

std::vector<ContextMemoryNote> take_relevant_memory(std::vector<ContextMemoryNote> candidates, std::string_view message,
                                                    std::size_t limit) {
  std::vector<std::pair<std::uint32_t, ContextMemoryNote*>> ranked;
  ranked.reserve(candidates.size());
  // The ranking points into candidates, which must not grow or shrink until the chosen notes are
  // moved out.
  for (auto& note : candidates) ranked.emplace_back(memory_relevance_score(note, message), &note);
  // Compares scores only. Being stable, it leaves equal notes in the order they were offered:
  // global, then group, then host.
  std::ranges::stable_sort(ranked, std::ranges::greater{}, &std::pair<std::uint32_t, ContextMemoryNote*>::first);
  std::vector<ContextMemoryNote> taken;
  // With scores 7, 1, 1, 1, 1 and a limit of 5, the first four notes are taken and the fifth ends
  // the walk, leaving one place unused.
  std::size_t non_matching = 0;
  for (const auto& [score, note] : ranked) {
    if (taken.size() >= limit) break;
    // Ranked last, so the first one past its places ends the walk.
    if (score <= 1 && non_matching++ >= kNonMatchingPlaces) break;
    taken.push_back(std::move(*note));
  }
  return taken;
}

Result<std::vector<ContextMemoryNote>> pick_context_memory(const db::DbPool& pool, std::string_view message,
                                                           const std::optional<std::string>& group_id,
                                                           const std::optional<std::string>& host_id) {
  // The global scope has no id; an empty group or host id counts as absent and is not queried.
  std::vector<std::pair<std::string, std::optional<std::string>>> scopes{{"global", std::nullopt}};
  if (non_empty(group_id)) scopes.emplace_back("group", group_id);
  if (non_empty(host_id)) scopes.emplace_back("host", host_id);
  std::vector<ContextMemoryNote> candidates;
  std::set<std::string> offered;
  for (const auto& [scope, id] : scopes) {
    auto notes = query_memory_notes(pool, scope, id);
    if (!notes) return fail(std::move(notes.error()));
    for (const auto& note : *notes) collect_relevant_memory(candidates, offered, note);
  }
  return take_relevant_memory(std::move(candidates), message, kContextMemoryLimit);
}

std::size_t redact_memory_notes(std::vector<ContextMemoryNote>& notes) {
  std::size_t count = 0;
  for (auto& note : notes) {
    count += redact_field(note.body);
    if (note.title) count += redact_field(*note.title);
  }
  return count;
}

std::string format_memory_lines(const std::vector<ContextMemoryNote>& notes) {
  std::string out;
  for (const auto& note : notes) {
    // Put between notes only, so there is no trailing newline and an empty list gives an empty
    // text.
    if (!out.empty()) out += '\n';
    out += "[" + note.title.value_or("Memory") + "] " + trim_text(note.body);
  }
  return out;
}

}  // namespace korvelt::ai
