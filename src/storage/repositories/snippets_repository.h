#pragma once
// Command snippets: listed in the user's order, read by id, created (validated, placed
// last), updated, deleted and reordered. A stored row whose tags do not read is a database
// failure. Safe from any thread; each call borrows pooled connections.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_inputs.h"
#include "records/inventory_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// A snippets row as read, by column name.
struct SnippetRow {
  std::string id;
  std::string name;
  std::string command;
  std::optional<std::string> description;
  std::string tags;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

db::DbResult<SnippetRow> decode_snippet_row(db::RowReader& row);
// DATABASE (nothing logged) when the tags text is not a JSON list of texts.
Result<Snippet> snippet_from_row(SnippetRow row);

// Ordered by sort_order, then name ignoring ASCII case; one unreadable row fails the list.
Result<std::vector<Snippet>> list_snippets(const db::DbPool& pool);
// NOT_FOUND "Snippet was not found." when there is no such row.
Result<Snippet> get_snippet(const db::DbPool& pool, std::string_view id);
// The input passes validate_snippet_input first; the new snippet goes last in the order.
Result<Snippet> create_snippet(const db::DbPool& pool, SnippetInput input);
// The same inside a transaction the caller holds open on `connection` (a toolkit's
// snippets go in with its install row, all or nothing).
Result<Snippet> create_snippet_on(db::Connection& connection, SnippetInput input);
// Replaces name, command, description and tags; sort_order and created_at stay.
Result<Snippet> update_snippet(const db::DbPool& pool, std::string_view id, SnippetInput input);
Result<void> delete_snippet(const db::DbPool& pool, std::string_view id);
// Positions from 0 in list order, all or nothing; sets updated_at of every snippet named.
Result<void> reorder_snippets(const db::DbPool& pool, const std::vector<std::string>& ids);

}  // namespace korvelt
