#pragma once
// The pool of connections to the one database file that every repository and command
// shares. At most `max_connections` are open; a request waits, first come first served,
// up to the wait limit. DbPool is a cheap handle to copy and is safe to use from any
// thread; a PooledConnection belongs to the thread that acquired it until it is dropped.

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

#include "storage/sqlite/connection.h"

namespace korvelt::db {

struct PoolOptions {
  std::size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(10)};
  std::chrono::milliseconds max_lifetime{std::chrono::minutes(30)};
};

namespace detail {
struct PoolState;
}

// The pool's one writer at a time, from before a write's BEGIN to after its end. Writers
// wait here in the order they came, woken as soon as the writer before them is done, instead
// of sleeping in SQLite's busy handler; readers never wait for it (write-ahead log). A thread
// that already holds the turn gets it again at once. Move-only; released when dropped.
class WriteTurn {
 public:
  WriteTurn(WriteTurn&& other) noexcept : pool_(std::move(other.pool_)) {}
  WriteTurn& operator=(WriteTurn&&) = delete;
  WriteTurn(const WriteTurn&) = delete;
  ~WriteTurn();

 private:
  friend class DbPool;
  explicit WriteTurn(std::shared_ptr<detail::PoolState> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<detail::PoolState> pool_;  // null for a turn the thread already held
};

// A connection lent by the pool; it goes back (or is closed, when it is no longer fit
// for use) when the lease is dropped. Move-only.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }

 private:
  friend class DbPool;
  PooledConnection(std::shared_ptr<detail::PoolState> pool, std::unique_ptr<Connection> connection,
                   std::chrono::steady_clock::time_point opened_at);
  void give_back();

  std::shared_ptr<detail::PoolState> pool_;
  std::unique_ptr<Connection> connection_;
  std::chrono::steady_clock::time_point opened_at_;
};

class DbPool {
 public:
  // Opens one connection at once (creating the file when it is missing), checks it and
  // keeps it idle, so a file that cannot be opened fails here.
  static DbResult<DbPool> open(ConnectionSettings settings, PoolOptions options = {});

  // A connection within the wait limit, or a kPool failure (timed out, pool closed).
  DbResult<PooledConnection> acquire() const;

  // Closes the idle connections; every later request fails.
  void close() const;

  // The write turn within the pool's wait limit, or a kPool failure.
  DbResult<WriteTurn> write_turn() const;

  // One statement on a connection borrowed for its duration (see Connection), in the write
  // turn: statements run through here are the pool's writes.
  template <typename... Args>
  DbResult<std::int64_t> execute(std::string_view sql, const Args&... args) const {
    auto turn = write_turn();
    if (!turn) return std::unexpected(std::move(turn.error()));
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->execute(sql, args...);
  }

  template <typename Decode, typename... Args>
  auto fetch_all(std::string_view sql, Decode decode, const Args&... args) const
      -> decltype(std::declval<Connection&>().fetch_all(sql, decode, args...)) {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->fetch_all(sql, decode, args...);
  }

  template <typename Decode, typename Take, typename... Args>
  DbResult<void> fetch_each(std::string_view sql, Decode decode, Take&& take, const Args&... args) const {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->fetch_each(sql, decode, std::forward<Take>(take), args...);
  }

  template <typename Decode, typename... Args>
  auto fetch_optional(std::string_view sql, Decode decode, const Args&... args) const
      -> decltype(std::declval<Connection&>().fetch_optional(sql, decode, args...)) {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->fetch_optional(sql, decode, args...);
  }

 private:
  explicit DbPool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::PoolState> state_;
};

}  // namespace korvelt::db
