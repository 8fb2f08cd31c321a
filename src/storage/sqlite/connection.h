#pragma once
// Our thin layer over one SQLite connection: prepared statements with typed positional
// binds, rows read by column name, and a per-connection cache of prepared statements.
// A connection is used by one thread at a time (the pool hands it out exclusively);
// nothing here is safe to share between threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "storage/database_error.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace korvelt::db {

template <typename T>
using DbResult = std::expected<T, DbError>;

struct ConnectionSettings {
  std::filesystem::path path;
  bool create_if_missing = true;
  std::chrono::milliseconds busy_timeout{5000};
  std::size_t statement_cache_capacity = 100;
  // The file as it is, for reading only: nothing is created and no journal mode is set.
  bool read_only = false;
};

class Connection;

// One prepared statement, borrowed from its connection's cache for the duration of one
// use; it is reset and handed back when it goes out of scope. Move-only.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Positional binds, counted from 1.
  DbResult<void> bind_text(int index, std::string_view text);
  DbResult<void> bind_int64(int index, std::int64_t number);
  DbResult<void> bind_blob(int index, std::span<const unsigned char> bytes);
  DbResult<void> bind_null(int index);

  template <typename... Args>
  DbResult<void> bind_all(const Args&... args);

  // True when a row is ready to be read, false when the statement has finished.
  DbResult<bool> step();

  // The index of the column named `name`, looked for from `hint` on; -1 when there is none.
  int column_index(std::string_view name, int hint) const;

 private:
  friend class Connection;
  friend class RowReader;
  struct CacheEntry;
  // The stepped row's value in a column, read by RowReader without the column calls' checks.
  sqlite3_value* column_value(int index) const;
  // The rows of this statement's last full read (for Connection::fetch_all), and noting them.
  std::size_t expected_rows() const;
  void note_rows(std::size_t count);
  Statement(Connection& connection, sqlite3_stmt* handle, CacheEntry* entry);
  DbError engine_error(int code) const;

  Connection* connection_;
  sqlite3_stmt* handle_;
  CacheEntry* entry_;  // null when the statement is not cached and is finalized on release
};

// Reads the current row of a statement by column name. Each read that fails (a missing
// column, or a value of another SQL type; NULL counts as another type unless the read is
// optional) records the first failure and yields an empty value; `finish` reports it.
class RowReader {
 public:
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  std::string text(std::string_view column);
  std::optional<std::string> optional_text(std::string_view column);
  std::int64_t integer(std::string_view column);
  std::optional<std::int64_t> optional_integer(std::string_view column);
  std::vector<unsigned char> blob(std::string_view column);

  template <typename T>
  DbResult<T> finish(T&& value) {
    if (failure_) return std::unexpected(std::move(*failure_));
    return std::forward<T>(value);
  }

 private:
  // The column's value when it holds `type` (or NULL, when allowed); null otherwise.
  sqlite3_value* locate(std::string_view column, int type, bool null_allowed);

  const Statement& statement_;
  int hint_ = 0;
  std::optional<DbError> failure_;
};

class Connection {
 public:
  // Opens the file with foreign keys on, write-ahead logging and the busy time-out.
  static DbResult<std::unique_ptr<Connection>> open(const ConnectionSettings& settings);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  DbResult<Statement> prepare(std::string_view sql);
  // Runs a text of several statements without parameters (migrations, BEGIN, COMMIT).
  DbResult<void> execute_script(const std::string& sql);

  // Runs one statement to its end and returns the number of rows it changed.
  template <typename... Args>
  DbResult<std::int64_t> execute(std::string_view sql, const Args&... args);

  // Every row, each turned into a value by `decode` (DbResult<T>(RowReader&)).
  template <typename Decode, typename... Args>
  auto fetch_all(std::string_view sql, Decode decode, const Args&... args)
      -> DbResult<std::vector<typename std::invoke_result_t<Decode, RowReader&>::value_type>>;

  // The same, each value handed to `take` (void(T&&, std::size_t rows_hint)) as its row is
  // read, so a long result is never held whole; `rows_hint` is the row count of the
  // statement's last full read (0 when none).
  template <typename Decode, typename Take, typename... Args>
  DbResult<void> fetch_each(std::string_view sql, Decode decode, Take&& take, const Args&... args);

  // The first row only, or nothing.
  template <typename Decode, typename... Args>
  auto fetch_optional(std::string_view sql, Decode decode, const Args&... args)
      -> DbResult<std::optional<typename std::invoke_result_t<Decode, RowReader&>::value_type>>;

  std::int64_t changes() const;
  bool in_transaction() const;
  // Outside any transaction and able to run a statement: fit to be handed out.
  bool healthy();
  // Ends the statement running now (SQLITE_INTERRUPT); the one member that any thread may
  // call, while the connection is open.
  void interrupt();

 private:
  friend class Statement;
  struct Cache;
  explicit Connection(sqlite3* handle, std::size_t cache_capacity);
  DbError engine_error(int code) const;
  void release(Statement& statement);

  sqlite3* handle_;
  std::unique_ptr<Cache> cache_;
};

namespace detail {

inline DbResult<void> bind_one(Statement& s, int i, std::string_view v) { return s.bind_text(i, v); }
inline DbResult<void> bind_one(Statement& s, int i, const std::string& v) { return s.bind_text(i, v); }
inline DbResult<void> bind_one(Statement& s, int i, const char* v) { return s.bind_text(i, v); }
inline DbResult<void> bind_one(Statement& s, int i, std::nullopt_t) { return s.bind_null(i); }
inline DbResult<void> bind_one(Statement& s, int i, std::span<const unsigned char> v) { return s.bind_blob(i, v); }
inline DbResult<void> bind_one(Statement& s, int i, bool v) { return s.bind_int64(i, v ? 1 : 0); }

template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) DbResult<void> bind_one(Statement& s, int i, T v) {
  return s.bind_int64(i, static_cast<std::int64_t>(v));
}

template <typename T>
DbResult<void> bind_one(Statement& s, int i, const std::optional<T>& v) {
  return v ? bind_one(s, i, *v) : s.bind_null(i);
}

}  // namespace detail

template <typename... Args>
DbResult<void> Statement::bind_all(const Args&... args) {
  DbResult<void> status;
  int index = 0;
  ((status = status ? detail::bind_one(*this, ++index, args) : status), ...);
  return status;
}

template <typename... Args>
DbResult<std::int64_t> Connection::execute(std::string_view sql, const Args&... args) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  for (;;) {
    auto more = statement->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
  }
  return changes();
}

template <typename Decode, typename Take, typename... Args>
DbResult<void> Connection::fetch_each(std::string_view sql, Decode decode, Take&& take, const Args&... args) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  const std::size_t rows_hint = statement->expected_rows();
  std::size_t count = 0;
  for (;;) {
    auto more = statement->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    RowReader reader(*statement);
    auto row = decode(reader);
    if (!row) return std::unexpected(std::move(row.error()));
    take(std::move(*row), rows_hint);
    ++count;
  }
  statement->note_rows(count);
  return {};
}

template <typename Decode, typename... Args>
auto Connection::fetch_all(std::string_view sql, Decode decode, const Args&... args)
    -> DbResult<std::vector<typename std::invoke_result_t<Decode, RowReader&>::value_type>> {
  using Row = typename std::invoke_result_t<Decode, RowReader&>::value_type;
  std::vector<Row> rows;
  auto read = fetch_each(
      sql, decode,
      [&rows](Row&& row, std::size_t rows_hint) {
        if (rows.empty()) rows.reserve(rows_hint);
        rows.push_back(std::move(row));
      },
      args...);
  if (!read) return std::unexpected(std::move(read.error()));
  return rows;
}

template <typename Decode, typename... Args>
auto Connection::fetch_optional(std::string_view sql, Decode decode, const Args&... args)
    -> DbResult<std::optional<typename std::invoke_result_t<Decode, RowReader&>::value_type>> {
  using Row = typename std::invoke_result_t<Decode, RowReader&>::value_type;
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  auto more = statement->step();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::optional<Row>();
  RowReader reader(*statement);
  auto row = decode(reader);
  if (!row) return std::unexpected(std::move(row.error()));
  return std::optional<Row>(std::move(*row));
}

}  // namespace korvelt::db
