/*
 * Checks and cleans memory notes and keeps them in the store. Creating and updating share one
 * path: validate the input, build the stored text, set the time, write the row and read it back,
 * so a refused input never reaches the store. The store reports a missing row as an empty result
 * or a count of zero, which finding, updating and deleting turn into the same not-found error.
 */
#include "services/ai/memory/memory_notes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "services/ai/store/memory_store.h"
#include "services/redaction/redact.h"

namespace korvelt::ai {

namespace {

// Measured on the trimmed body in bytes, so 2001 two-byte letters make 4002 and are refused.
constexpr std::size_t kMostBodyBytes = 4000;
constexpr std::array<std::string_view, 3> kScopes{"host", "group", "global"};
constexpr std::array<std::string_view, 3> kSources{"user", "ai_proposed", "imported"};

const AppError& memory_not_found() {
  static const AppError error = AppError::not_found("Memory entry");
  return error;
}

bool one_of(std::string_view text, const std::array<std::string_view, 3>& allowed) {
  return std::ranges::find(allowed, text) != allowed.end();
}

std::string redacted(std::string_view text) { return redact_secrets(text).text; }

// The stored form of the input's text fields: trimmed, title and tags redacted. A scope id
// or title sent blank stays the empty text.
MemoryNote stored_text_of(const MemoryInput& input) {
  MemoryNote note;
  note.scope = trim_text(input.scope);
  if (input.scope_id) note.scope_id = trim_text(*input.scope_id);
  if (input.title) note.title = redacted(trim_text(*input.title));
  // Not redacted, unlike title and tags: validate_memory_input has already refused a body with a
  // secret shape, so it must run before this function.
  note.body = trim_text(input.body);
  for (const auto& tag : input.tags.value_or(std::vector<std::string>{})) note.tags.push_back(redacted(tag));
  return note;
}

Result<std::string> source_of(const MemoryInput& input) {
  // Only a missing source means "user"; one sent blank is trimmed to an empty text and refused.
  const std::string source = input.source ? trim_text(*input.source) : std::string("user");
  if (!one_of(source, kSources)) return fail(AppError::validation("Memory source must be user, ai_proposed, or imported."));
  return source;
}

}  // namespace

Result<void> validate_memory_input(const MemoryInput& input) {
  const std::string body = trim_text(input.body);
  if (body.empty()) return fail(AppError::validation("Memory body is required."));
  if (body.size() > kMostBodyBytes) return fail(AppError::validation("Memory body must be under 4,000 characters."));
  // Covers the body alone. A secret in the title or a tag does not refuse the note; it is redacted
  // when the stored text is built.
  if (contains_secret_shape(body)) {
    return fail(AppError::validation(
        "Memory appears to contain secret material. Remove keys, tokens, or passwords before saving."));
  }
  if (!one_of(trim_text(input.scope), kScopes)) {
    return fail(AppError::validation("Memory scope must be host, group, or global."));
  }
  return {};
}

Result<MemoryNote> create_memory_note(const db::DbPool& pool, const MemoryInput& input, Result<std::int64_t> now) {
  if (auto valid = validate_memory_input(input); !valid) return fail(std::move(valid.error()));
  auto source = source_of(input);
  if (!source) return fail(std::move(source.error()));
  MemoryNote note = stored_text_of(input);
  note.id = new_uuid();
  note.source = std::move(*source);
  // An unreadable clock does not stop the save; both times are then 0.
  note.created_at = note.updated_at = now.value_or(0);
  if (auto inserted = insert_memory_row(pool, note); !inserted) return fail(std::move(inserted.error()));
  // Returns the row as the store holds it, not the local note. The result has two layers: an error
  // means the read failed, an empty optional that there is no such row.
  auto stored = get_memory_note(pool, note.id);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return fail(AppError::setup("Memory entry missing after insert."));
  return std::move(**stored);
}

Result<MemoryNote> update_memory_note(const db::DbPool& pool, std::string_view id, const MemoryInput& input,
                                      Result<std::int64_t> now) {
  if (auto valid = validate_memory_input(input); !valid) return fail(std::move(valid.error()));
  // The input's source is not read on an update, and the id, source and created_at of this note
  // stay unset; the row is chosen by the id argument.
  MemoryNote note = stored_text_of(input);
  note.updated_at = now.value_or(0);
  auto changed = update_memory_row(pool, id, note);
  if (!changed) return fail(std::move(changed.error()));
  // No row changed means the id is unknown. The read that follows is a separate call, so a note
  // deleted in between is also reported as not found.
  if (*changed == 0) return fail(memory_not_found());
  return find_memory_note(pool, id);
}

Result<MemoryNote> find_memory_note(const db::DbPool& pool, std::string_view id) {
  auto note = get_memory_note(pool, id);
  if (!note) return fail(std::move(note.error()));
  if (!*note) return fail(memory_not_found());
  return std::move(**note);
}

Result<void> delete_memory_note(const db::DbPool& pool, std::string_view id) {
  auto removed = delete_memory_row(pool, id);
  if (!removed) return fail(std::move(removed.error()));
  // Deleting the same note twice therefore fails the second time.
  if (*removed == 0) return fail(memory_not_found());
  return {};
}

}  // namespace korvelt::ai
