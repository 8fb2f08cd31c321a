#pragma once
// What every repository shares: the one path from an SQL-layer result to an AppError
// (map_database_error), and the write transaction that multi-statement operations and
// the commands that check before they write run in.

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

// BEGIN IMMEDIATE on a pooled connection; dropping it without commit rolls back.
inline Result<db::Transaction> begin_transaction(const db::DbPool& pool) {
  return from_db(db::Transaction::begin(pool));
}

inline Result<void> commit(db::Transaction& transaction) { return from_db(transaction.commit()); }

}  // namespace korvelt
