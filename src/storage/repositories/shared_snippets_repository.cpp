/*
 * Stores the shared snippets, with one column table driving the SELECT, the INSERT and the
 * decoding of rows. Creating and updating both validate the input, take the clock, write the
 * trimmed texts and then return the snippet through get_shared_snippet. That lookup goes through
 * the full list, so listing is the one path by which rows are read.
 */
#include "storage/repositories/shared_snippets_repository.h"

#include <algorithm>
#include <tuple>

#include "base/clock.h"
#include "base/text.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"
#include "storage/stored_columns.h"

namespace korvelt {

namespace {

constexpr std::string_view kEntity = "Shared snippet";

// The order here sets the column order of the generated INSERT, so the arguments in
// create_shared_snippet must follow it, with one placeholder per entry. The UPDATE statement
// spells out its columns separately and has to be changed by hand.
constexpr std::tuple kSharedSnippetColumns{
    stored("id", &EnterpriseSharedSnippet::id),
    stored("name", &EnterpriseSharedSnippet::name),
    stored("command", &EnterpriseSharedSnippet::command),
    stored("description", &EnterpriseSharedSnippet::description),
    stored("tags", &EnterpriseSharedSnippet::tags),
    stored("updated_at", &EnterpriseSharedSnippet::updated_at),
};

constexpr std::string_view kUpdateSharedSnippet =
    "UPDATE enterprise_shared_snippets\n"
    "         SET name = ?, command = ?, description = ?, tags = ?, updated_at = ?\n"
    "         WHERE id = ?";
constexpr std::string_view kDeleteSharedSnippet = "DELETE FROM enterprise_shared_snippets WHERE id = ?";

}  // namespace

// Checks the trimmed texts, so a name of three spaces counts as missing. The name is tested first,
// so its error is the one reported when both are blank; description and tags are not checked.
Result<void> validate_shared_snippet_input(const EnterpriseSharedSnippetInput& input) {
  if (trim_text(input.name).empty()) return fail(AppError::required("Shared snippet name"));
  if (trim_text(input.command).empty()) return fail(AppError::required("Shared snippet command"));
  return {};
}

Result<std::vector<EnterpriseSharedSnippet>> list_shared_snippets(const db::DbPool& pool) {
  return from_db(pool.fetch_all("SELECT " + column_list(kSharedSnippetColumns) +
                                    " FROM enterprise_shared_snippets ORDER BY name COLLATE NOCASE ASC",
                                decode_with(kSharedSnippetColumns)));
}

// Reads the whole table and searches it in memory, so the cost grows with the number of snippets
// and a failed list fails the lookup too.
Result<EnterpriseSharedSnippet> get_shared_snippet(const db::DbPool& pool, std::string_view id) {
  auto snippets = list_shared_snippets(pool);
  if (!snippets) return fail(std::move(snippets.error()));
  const auto found = std::ranges::find(*snippets, id, &EnterpriseSharedSnippet::id);
  if (found == snippets->end()) return fail(AppError::not_found(kEntity));
  // The list is local and about to be discarded, so the element is moved out of it.
  return std::move(*found);
}

Result<EnterpriseSharedSnippet> create_shared_snippet(const db::DbPool& pool,
                                                      const EnterpriseSharedSnippetInput& input) {
  if (auto valid = validate_shared_snippet_input(input); !valid) return fail(std::move(valid.error()));
  const std::string id = new_uuid();
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // Trimming is repeated here because validation leaves the input untouched; a name such as "
  // deploy " is stored as "deploy".
  auto inserted = from_db(pool.execute("INSERT INTO enterprise_shared_snippets (" +
                                           column_list(kSharedSnippetColumns) + ") VALUES (?, ?, ?, ?, ?, ?)",
                                       id, trim_text(input.name), trim_text(input.command),
                                       trim_optional_text(input.description), write_text_list(input.tags), *now));
  if (!inserted) return fail(std::move(inserted.error()));
  return get_shared_snippet(pool, id);
}

Result<EnterpriseSharedSnippet> update_shared_snippet(const db::DbPool& pool, std::string_view id,
                                                      const EnterpriseSharedSnippetInput& input) {
  if (auto valid = validate_shared_snippet_input(input); !valid) return fail(std::move(valid.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto changed = from_db(pool.execute(kUpdateSharedSnippet, trim_text(input.name), trim_text(input.command),
                                      trim_optional_text(input.description), write_text_list(input.tags), *now, id));
  // The id is not looked up beforehand; a count of zero is what reveals that it does not exist.
  if (auto found = require_changed(std::move(changed), kEntity); !found) return fail(std::move(found.error()));
  return get_shared_snippet(pool, id);
}

// Deleting the same id a second time gives NOT_FOUND, since that statement changes no row.
Result<void> delete_shared_snippet(const db::DbPool& pool, std::string_view id) {
  return require_changed(from_db(pool.execute(kDeleteSharedSnippet, id)), kEntity);
}

}  // namespace korvelt
