/*
 * Stores command snippets along with the position each one has in the user's list. Rows are
 * decoded into SnippetRow and then turned into Snippet, the step where the tags text is parsed.
 * Creating runs on a single connection inside a transaction, which lets a caller combine it with
 * other writes; updating and deleting are single statements on the pool. Reordering hands its
 * statement to write_positions, which applies it to the ids in turn within one transaction.
 */
#include "storage/repositories/snippets_repository.h"

#include "base/clock.h"
#include "records/input_checks.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kListSnippets =
    "SELECT id, name, command, description, tags, sort_order, created_at, updated_at\n"
    "         FROM snippets\n"
    "         ORDER BY sort_order ASC, name COLLATE NOCASE ASC";
constexpr std::string_view kGetSnippet =
    "SELECT id, name, command, description, tags, sort_order, created_at, updated_at\n"
    "         FROM snippets WHERE id = ?";
// The position is worked out inside the INSERT. In an empty table MAX is NULL, so COALESCE gives
// -1 and the first snippet gets 0; with positions 0, 1 and 4 the next gets 5, so gaps left by
// deletions are not filled.
constexpr std::string_view kCreateSnippet =
    "INSERT INTO snippets (id, name, command, description, tags, sort_order, created_at, updated_at)\n"
    "         VALUES (?, ?, ?, ?, ?, (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM snippets), ?, ?)";
constexpr std::string_view kUpdateSnippet =
    "UPDATE snippets\n"
    "         SET name = ?, command = ?, description = ?, tags = ?, updated_at = ?\n"
    "         WHERE id = ?";
constexpr std::string_view kDeleteSnippet = "DELETE FROM snippets WHERE id = ?";
constexpr std::string_view kReorderSnippet = "UPDATE snippets SET sort_order = ?, updated_at = ? WHERE id = ?";

}  // namespace

db::DbResult<SnippetRow> decode_snippet_row(db::RowReader& row) {
  SnippetRow snippet{
      row.text("id"),   row.text("name"),          row.text("command"),       row.optional_text("description"),
      row.text("tags"), row.integer("sort_order"), row.integer("created_at"), row.integer("updated_at")};
  return row.finish(std::move(snippet));
}

// The tags are the one column that needs parsing, and a failure there is reported before anything
// is moved out of the row.
Result<Snippet> snippet_from_row(SnippetRow row) {
  auto tags = read_text_list(row.tags);
  if (!tags) return fail(AppError::database());
  return Snippet{std::move(row.id), std::move(row.name), std::move(row.command), std::move(row.description),
                 std::move(*tags),  row.sort_order,      row.created_at,         row.updated_at};
}

Result<std::vector<Snippet>> list_snippets(const db::DbPool& pool) {
  auto rows = from_db(pool.fetch_all(kListSnippets, decode_snippet_row));
  if (!rows) return fail(std::move(rows.error()));
  std::vector<Snippet> snippets;
  snippets.reserve(rows->size());
  for (auto& row : *rows) {
    // The first row that fails ends the call, and the snippets converted so far are dropped with
    // the vector.
    auto snippet = snippet_from_row(std::move(row));
    if (!snippet) return fail(std::move(snippet.error()));
    snippets.push_back(std::move(*snippet));
  }
  return snippets;
}

Result<Snippet> get_snippet(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetSnippet, decode_snippet_row, id));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found("Snippet"));
  return snippet_from_row(std::move(**row));
}

// Neither begins nor commits: the caller owns the transaction, and on failure should drop it
// without committing so that nothing of its work is kept.
Result<Snippet> create_snippet_on(db::Connection& connection, SnippetInput raw_input) {
  auto input = validate_snippet_input(std::move(raw_input));
  if (!input) return fail(std::move(input.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const std::string id = make_timestamp_id("snippet");
  // The same time is bound twice, so created_at and updated_at start out equal. The position has
  // no argument because the statement computes it.
  auto inserted = from_db(connection.execute(kCreateSnippet, id, input->name, input->command, input->description,
                                             write_text_list(input->tags), *now, *now));
  if (!inserted) return fail(std::move(inserted.error()));
  // Has to use the same connection, since the new row is not committed yet and another pooled
  // connection would not see it. Reading it back also picks up the position chosen by the SQL.
  auto row = from_db(connection.fetch_optional(kGetSnippet, decode_snippet_row, id));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found("Snippet"));
  return snippet_from_row(std::move(**row));
}

Result<Snippet> create_snippet(const db::DbPool& pool, SnippetInput input) {
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  auto snippet = create_snippet_on(transaction->connection(), std::move(input));
  // Returning here drops the open transaction, which rolls the insert back.
  if (!snippet) return snippet;
  if (auto committed = commit(*transaction); !committed) return fail(std::move(committed.error()));
  return snippet;
}

Result<Snippet> update_snippet(const db::DbPool& pool, std::string_view id, SnippetInput raw_input) {
  auto input = validate_snippet_input(std::move(raw_input));
  if (!input) return fail(std::move(input.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto changed = from_db(pool.execute(kUpdateSnippet, input->name, input->command, input->description,
                                      write_text_list(input->tags), *now, id));
  if (auto found = require_changed(std::move(changed), "Snippet"); !found) return fail(std::move(found.error()));
  return get_snippet(pool, id);
}

Result<void> delete_snippet(const db::DbPool& pool, std::string_view id) {
  return require_changed(from_db(pool.execute(kDeleteSnippet, id)), "Snippet");
}

// One clock reading serves the whole list, so all the snippets named get the same updated_at.
Result<void> reorder_snippets(const db::DbPool& pool, const std::vector<std::string>& ids) {
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // For ids "b", "a" this stores b at 0 and a at 1. An id given twice keeps its later position.
  // Snippets left out keep their old position, so they may tie with a listed one and are then
  // ordered by name.
  return write_positions(pool, ids, "Snippet", [&](auto& connection, std::size_t position, const std::string& id) {
    return connection.execute(kReorderSnippet, position, *now, id);
  });
}

}  // namespace korvelt
