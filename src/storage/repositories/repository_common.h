#pragma once
// What every repository shares: the one path from an SQL-layer result to an AppError
// (map_database_error), the check that a write found its row, and the write transaction
// that multi-statement operations and the commands that check before they write run in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/app_error.h"
#include "storage/database_error.h"
#include "storage/sqlite/transaction.h"

namespace korvelt {

template <typename T>
Result<T> from_db(db::DbResult<T>&& result) {
  if (!result) return fail(map_database_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// NOT_FOUND "{entity} was not found." when a write changed no row.
inline Result<void> require_changed(Result<std::int64_t> changed, std::string_view entity) {
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(AppError::not_found(entity));
  return {};
}

// Whether `sql`, given `key` as its one parameter, finds a row. `source` is a pool or a
// connection (inside a transaction).
template <typename Source>
Result<bool> row_exists(Source& source, std::string_view sql, std::string_view key) {
  auto found = from_db(source.fetch_optional(sql, [](db::RowReader& row) { return row.finish(true); }, key));
  if (!found) return fail(std::move(found.error()));
  return found->has_value();
}

// NOT_FOUND "{entity} was not found." when `sql` finds no row for `key`.
template <typename Source>
Result<void> require_row(Source& source, std::string_view sql, std::string_view key, std::string_view entity) {
  auto found = row_exists(source, sql, key);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(AppError::not_found(entity));
  return {};
}

// BEGIN IMMEDIATE on a pooled connection; dropping it without commit rolls back.
inline Result<db::Transaction> begin_transaction(const db::DbPool& pool) {
  return from_db(db::Transaction::begin(pool));
}

inline Result<void> commit(db::Transaction& transaction) { return from_db(transaction.commit()); }

// Gives each id its index in `ids` as its position, all in one transaction:
// `write(connection, position, id)` runs one id's statement and says how many rows it
// changed. An id that finds no row rolls every position back: NOT_FOUND `entity`.
template <typename Write>
Result<void> write_positions(const db::DbPool& pool, const std::vector<std::string>& ids, std::string_view entity,
                             Write write) {
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  for (std::size_t position = 0; position < ids.size(); ++position) {
    auto changed = from_db(write(transaction->connection(), position, ids[position]));
    if (auto found = require_changed(std::move(changed), entity); !found) return found;
  }
  return commit(*transaction);
}

}  // namespace korvelt
