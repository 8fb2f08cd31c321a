#pragma once
// A write transaction on one connection: BEGIN IMMEDIATE takes the write lock at the
// start, so two writers never deadlock on a read-to-write upgrade. One begun on the pool
// first waits for the pool's write turn and holds it to its end, so the lock is free when
// it asks. Dropped without commit, it rolls back. Owned by the thread that began it.

#include <optional>

#include "storage/sqlite/pool.h"

namespace korvelt::db {

class Transaction {
 public:
  // Begins on a connection borrowed from the pool and held until the transaction ends.
  static DbResult<Transaction> begin(const DbPool& pool);
  // Begins on a connection the caller already holds (the migrations).
  static DbResult<Transaction> begin_on(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // Valid until a commit ends the transaction.
  Connection& connection() { return *connection_; }
  // Ends the transaction and, when it ends, returns a pooled connection to the pool.
  DbResult<void> commit();

 private:
  Transaction(std::optional<WriteTurn> turn, std::optional<PooledConnection> lease, Connection& connection);

  // Declared first, so the connection goes back before the turn passes on.
  std::optional<WriteTurn> turn_;
  std::optional<PooledConnection> lease_;
  Connection* connection_;
  bool open_ = true;
};

}  // namespace korvelt::db
