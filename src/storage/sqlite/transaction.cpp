#include "storage/sqlite/transaction.h"

namespace korvelt::db {

Transaction::Transaction(std::optional<WriteTurn> turn, std::optional<PooledConnection> lease, Connection& connection)
    : turn_(std::move(turn)), lease_(std::move(lease)), connection_(&connection) {}

Transaction::Transaction(Transaction&& other) noexcept
    : turn_(std::move(other.turn_)), lease_(std::move(other.lease_)), connection_(other.connection_), open_(other.open_) {
  other.open_ = false;
}

// The turn comes before the connection: a waiting writer holds none of the pool's connections.
DbResult<Transaction> Transaction::begin(const DbPool& pool) {
  auto turn = pool.write_turn();
  if (!turn) return std::unexpected(std::move(turn.error()));
  auto lease = pool.acquire();
  if (!lease) return std::unexpected(std::move(lease.error()));
  Connection& connection = **lease;
  if (auto begun = connection.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return Transaction(std::move(*turn), std::move(*lease), connection);
}

DbResult<Transaction> Transaction::begin_on(Connection& connection) {
  if (auto begun = connection.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return Transaction(std::nullopt, std::nullopt, connection);
}

DbResult<void> Transaction::commit() {
  auto committed = connection_->execute_script("COMMIT");
  // A failed COMMIT may leave the transaction open; the destructor then rolls it back.
  if (committed || !connection_->in_transaction()) open_ = false;
  // The lease goes back at once: a caller that reads back through the pool must not hold
  // one connection while it waits for another.
  if (!open_) {
    lease_.reset();
    turn_.reset();
  }
  return committed;
}

Transaction::~Transaction() {
  // A connection still inside a transaction after this is closed by the pool.
  if (open_) (void)connection_->execute_script("ROLLBACK");
}

}  // namespace korvelt::db
