#pragma once
// What every repository shares: the one path from an SQL-layer result to an AppError
// (map_database_error), the check that a write found its row, and the write transaction
// that multi-statement operations and the commands that check before they write run in.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/app_error.h"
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

// BEGIN IMMEDIATE on a pooled connection; dropping it without commit rolls back.
inline Result<db::Transaction> begin_transaction(const db::DbPool& pool) {
  return from_db(db::Transaction::begin(pool));
}

inline Result<void> commit(db::Transaction& transaction) { return from_db(transaction.commit()); }

}  // namespace korvelt
