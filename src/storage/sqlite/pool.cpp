/*
 * Lends SQLite connections and a single write turn through two separate first-come queues, each
 * with its own mutex and condition variable, kept in one shared PoolState. A request for a
 * connection takes a ticket and sleeps until that ticket is at the front and an idle connection or
 * a free slot exists; it then leaves the queue and checks or opens its connection with the mutex
 * released. Leases and turns share ownership of the state, so they can outlive the DbPool handles,
 * and their destructors give back what was taken and wake the waiters.
 */
#include "storage/sqlite/pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace korvelt::db {

using Clock = std::chrono::steady_clock;

namespace detail {

struct PoolState {
  struct Idle {
    std::unique_ptr<Connection> connection;
    Clock::time_point opened_at;
    Clock::time_point idle_since;
  };

  ConnectionSettings settings;
  PoolOptions options;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Idle> idle;            // most recently returned at the back
  // Raised before the mutex is released for an opening, so requests opening at the same moment
  // cannot together pass max_connections.
  std::size_t open_count = 0;       // idle, lent, and being opened
  std::deque<std::uint64_t> queue;  // tickets of waiting requests, oldest first
  std::uint64_t next_ticket = 0;
  bool closed = false;

  // The write turn: its holder, and the writers waiting for it, oldest first.
  std::mutex write_mutex;
  std::condition_variable write_changed;
  std::deque<std::uint64_t> write_queue;
  std::uint64_t next_write_ticket = 0;
  bool write_held = false;
  std::thread::id writer;

  // Idle connections past their idle time or their life; the caller closes them unlocked.
  std::vector<std::unique_ptr<Connection>> take_stale(Clock::time_point now) {
    std::vector<std::unique_ptr<Connection>> stale;
    // Connections in the deque follow no order of opened_at, so the scan cannot stop at the first
    // fresh one. With the default limits, one opened 31 minutes ago goes even if it was returned a
    // second ago.
    for (auto it = idle.begin(); it != idle.end();) {
      if (now - it->idle_since >= options.idle_timeout || now - it->opened_at >= options.max_lifetime) {
        stale.push_back(std::move(it->connection));
        it = idle.erase(it);
        --open_count;
      } else {
        ++it;
      }
    }
    return stale;
  }

  // Call with `mutex` held and the ticket still queued, since erasing end() is undefined. All
  // waiters are woken because the new front may be able to go at once: with two idle connections,
  // ticket 4 leaving lets ticket 5 take the second.
  void leave_queue(std::uint64_t ticket) {
    queue.erase(std::find(queue.begin(), queue.end(), ticket));
    changed.notify_all();
  }
};

}  // namespace detail

namespace {

DbError pool_error(std::string message) { return DbError{DbError::Source::kPool, 0, std::move(message)}; }

}  // namespace

// ---- PooledConnection ------------------------------------------------------------------

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolState> pool, std::unique_ptr<Connection> connection,
                                   Clock::time_point opened_at)
    : pool_(std::move(pool)), connection_(std::move(connection)), opened_at_(opened_at) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), connection_(std::move(other.connection_)), opened_at_(other.opened_at_) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    // The lease's own connection goes back first; overwriting it would destroy it without lowering
    // open_count, and its slot would be lost.
    give_back();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
    opened_at_ = other.opened_at_;
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  // A moved-from lease has null pointers and stops here, so a connection is given back once.
  if (!pool_ || !connection_) return;
  const auto now = Clock::now();
  // A connection left inside a transaction cannot be trusted by the next user.
  const bool fit = !connection_->in_transaction() && now - opened_at_ < pool_->options.max_lifetime;
  // Declared outside the locked block, so an unfit connection is destroyed after the mutex is
  // released.
  std::unique_ptr<Connection> to_close;
  {
    std::lock_guard lock(pool_->mutex);
    if (pool_->closed || !fit) {
      to_close = std::move(connection_);
      --pool_->open_count;
    } else {
      pool_->idle.push_back({std::move(connection_), opened_at_, now});
    }
    pool_->changed.notify_all();
  }
  pool_.reset();
}

// ---- DbPool ----------------------------------------------------------------------------

DbResult<DbPool> DbPool::open(ConnectionSettings settings, PoolOptions options) {
  auto state = std::make_shared<detail::PoolState>();
  state->settings = std::move(settings);
  state->options = options;
  DbPool pool(std::move(state));
  // This lease ends when the function returns, which puts its connection into `idle` for the first
  // real request. With max_connections at 0 no slot is ever free, so this waits out
  // acquire_timeout and fails.
  auto first = pool.acquire();
  if (!first) return std::unexpected(std::move(first.error()));
  return pool;
}

DbResult<PooledConnection> DbPool::acquire() const {
  detail::PoolState& pool = *state_;
  // Opens a connection in a slot this request already holds in `open_count`.
  auto open_in_slot = [&]() -> DbResult<PooledConnection> {
    auto opened = Connection::open(pool.settings);
    if (!opened) {
      std::lock_guard lock(pool.mutex);
      --pool.open_count;
      pool.changed.notify_all();
      return std::unexpected(std::move(opened.error()));
    }
    return PooledConnection(state_, std::move(*opened), Clock::now());
  };

  const auto deadline = Clock::now() + pool.options.acquire_timeout;
  std::unique_lock lock(pool.mutex);
  if (pool.closed) return std::unexpected(pool_error("the pool is closed"));
  const std::uint64_t ticket = pool.next_ticket++;
  pool.queue.push_back(ticket);
  for (;;) {
    if (pool.closed) {
      pool.leave_queue(ticket);
      return std::unexpected(pool_error("the pool is closed"));
    }
    if (pool.queue.front() == ticket) {
      // Stale connections are removed only here, by the request at the front; no timer does it, so
      // in a quiet pool they stay open until the next request.
      auto stale = pool.take_stale(Clock::now());
      if (!pool.idle.empty()) {
        // Taking the most recently returned connection leaves the surplus ones unused at the
        // front, where they can reach idle_timeout.
        auto idle = std::move(pool.idle.back());
        pool.idle.pop_back();
        pool.leave_queue(ticket);
        lock.unlock();
        stale.clear();
        if (idle.connection->healthy()) return PooledConnection(state_, std::move(idle.connection), idle.opened_at);
        // The slot stays counted while the connection is replaced: with 5 open, open_count remains
        // 5. The old one is closed first, so the real number of connections does not exceed that
        // count.
        idle.connection.reset();
        return open_in_slot();
      }
      if (pool.open_count < pool.options.max_connections) {
        ++pool.open_count;
        pool.leave_queue(ticket);
        lock.unlock();
        stale.clear();
        return open_in_slot();
      }
    }
    if (pool.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      pool.leave_queue(ticket);
      return std::unexpected(pool_error("timed out waiting for an open connection"));
    }
  }
}

DbResult<WriteTurn> DbPool::write_turn() const {
  detail::PoolState& pool = *state_;
  const auto deadline = Clock::now() + pool.options.acquire_timeout;
  std::unique_lock lock(pool.write_mutex);
  // The nested turn holds a null pool, so dropping it leaves the outer turn in force. Without this
  // case the thread would wait for itself until the deadline.
  if (pool.write_held && pool.writer == std::this_thread::get_id()) return WriteTurn(nullptr);
  const std::uint64_t ticket = pool.next_write_ticket++;
  pool.write_queue.push_back(ticket);
  const bool mine = pool.write_changed.wait_until(
      lock, deadline, [&] { return !pool.write_held && pool.write_queue.front() == ticket; });
  // The ticket is removed whether or not the turn was won; left behind after a time-out, it would
  // reach the front and block every later writer.
  pool.write_queue.erase(std::find(pool.write_queue.begin(), pool.write_queue.end(), ticket));
  if (!mine) {
    pool.write_changed.notify_all();
    return std::unexpected(pool_error("timed out waiting for the write turn"));
  }
  pool.write_held = true;
  pool.writer = std::this_thread::get_id();
  return WriteTurn(state_);
}

WriteTurn::~WriteTurn() {
  if (!pool_) return;
  {
    std::lock_guard lock(pool_->write_mutex);
    pool_->write_held = false;
    pool_->writer = {};
  }
  // Only the writer at the front may proceed, and waking a single thread could pick one further
  // back that just sleeps again.
  pool_->write_changed.notify_all();
}

void DbPool::close() const {
  std::deque<detail::PoolState::Idle> idle;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    // Idle connections are moved out and destroyed after the mutex is released. Lent ones stay
    // counted and are closed by give_back: with 5 open and 2 idle, open_count drops to 3 here,
    // then to 0 as the leases end.
    idle.swap(state_->idle);
    state_->open_count -= idle.size();
    state_->changed.notify_all();
  }
}

}  // namespace korvelt::db
