/*
 * Wraps one SQLite connection with a cache of prepared statements and typed, strict column reads.
 * Connection::prepare lends out a Statement, the caller binds and steps it, RowReader reads its
 * columns, and the Statement's destructor returns it through release. That destructor calls back
 * into the Connection, so a Statement must be gone before its Connection is. Cached statements are
 * shared by SQL text and lent to one holder at a time.
 */
#include "storage/sqlite/connection.h"

#include <sqlite3.h>

#include <list>
#include <unordered_map>

namespace korvelt::db {

// Holds a compiled statement and what is known about it. While a Statement refers to it, in_use is
// true, and that keeps the entry from being lent twice or evicted.
struct Statement::CacheEntry {
  std::string sql;
  sqlite3_stmt* handle = nullptr;
  bool in_use = false;
  std::vector<std::string> columns;
  // Rows the last full read returned: a list read again is sized for them at once.
  std::size_t last_row_count = 0;
};

// Least recently used first out; an entry that is in use is never evicted.
struct Connection::Cache {
  explicit Cache(std::size_t max_entries) : capacity(max_entries) {}
  Cache(const Cache&) = delete;

  std::size_t capacity;
  std::list<Statement::CacheEntry> entries;  // most recently used at the front
  // The keys are views into the sql of the list entries. That works because list nodes keep their
  // address when others are added, moved or removed.
  std::unordered_map<std::string_view, std::list<Statement::CacheEntry>::iterator> by_sql;

  ~Cache() {
    for (auto& entry : entries) sqlite3_finalize(entry.handle);
  }

  // Walks from the least recently used end and skips entries in use. With capacity 2 and three
  // entries whose oldest is in use, the middle one goes. If all are in use the cache stays over
  // capacity, and release tries again later.
  void evict_to_capacity() {
    auto it = entries.end();
    while (entries.size() > capacity && it != entries.begin()) {
      --it;
      if (it->in_use) continue;
      // The map entry goes first, because its key points into the text that the list erase
      // destroys.
      by_sql.erase(it->sql);
      sqlite3_finalize(it->handle);
      it = entries.erase(it);
    }
  }
};

namespace {

std::vector<std::string> column_names(sqlite3_stmt* handle) {
  std::vector<std::string> names;
  const int count = sqlite3_column_count(handle);
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names.emplace_back(sqlite3_column_name(handle, i));
  return names;
}

DbError decode_error(std::string message) { return DbError{DbError::Source::kDecode, 0, std::move(message)}; }

}  // namespace

// ---- Statement -------------------------------------------------------------------------

Statement::Statement(Connection& connection, sqlite3_stmt* handle, CacheEntry* entry)
    : connection_(&connection), handle_(handle), entry_(entry) {}

// The source is left without a connection, so its destructor does nothing and the entry is
// released once.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), handle_(other.handle_), entry_(other.entry_) {
  other.connection_ = nullptr;
  other.handle_ = nullptr;
  other.entry_ = nullptr;
}

Statement::~Statement() {
  if (connection_ != nullptr) connection_->release(*this);
}

DbError Statement::engine_error(int code) const { return connection_->engine_error(code); }

DbResult<void> Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text need not
  // outlive it.
  const int rc = sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(engine_error(rc));
  return {};
}

DbResult<void> Statement::bind_int64(int index, std::int64_t number) {
  const int rc = sqlite3_bind_int64(handle_, index, number);
  if (rc != SQLITE_OK) return std::unexpected(engine_error(rc));
  return {};
}

DbResult<void> Statement::bind_blob(int index, std::span<const unsigned char> bytes) {
  const int rc = sqlite3_bind_blob64(handle_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(engine_error(rc));
  return {};
}

DbResult<void> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(handle_, index);
  if (rc != SQLITE_OK) return std::unexpected(engine_error(rc));
  return {};
}

// True means a row is ready to read and false means the statement has finished. Any other code, a
// busy database included, is an error.
DbResult<bool> Statement::step() {
  const int rc = sqlite3_step(handle_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(engine_error(rc));
}

int Statement::column_index(std::string_view name, int hint) const {
  const auto& columns = entry_->columns;
  const int count = static_cast<int>(columns.size());
  // Decoders read columns in select order, so the next column is almost always the hint.
  for (int i = hint; i < count; ++i) {
    if (columns[static_cast<std::size_t>(i)] == name) return i;
  }
  // Wraps round to the columns before the hint. With id, name, version and a hint of 2, asking for
  // name tries version first and then finds index 1 here.
  for (int i = 0; i < hint && i < count; ++i) {
    if (columns[static_cast<std::size_t>(i)] == name) return i;
  }
  return -1;
}

// Unprotected by a mutex, which does not matter: a connection is used by one thread at a
// time, and the value is read before the next step.
sqlite3_value* Statement::column_value(int index) const { return sqlite3_column_value(handle_, index); }

std::size_t Statement::expected_rows() const { return entry_ ? entry_->last_row_count : 0; }

// The count lives in the cache entry, so it lasts until eviction. For a statement that was not
// cached it is lost on release.
void Statement::note_rows(std::size_t count) {
  if (entry_) entry_->last_row_count = count;
}

// ---- RowReader -------------------------------------------------------------------------

sqlite3_value* RowReader::locate(std::string_view column, int type, bool null_allowed) {
  // The first failure sticks: later reads return nothing and leave its message in place, so a
  // decoder can read all its columns before checking.
  if (failure_) return nullptr;
  const int index = statement_.column_index(column, hint_);
  if (index < 0) {
    failure_ = decode_error("no column named " + std::string(column));
    return nullptr;
  }
  hint_ = index + 1;
  sqlite3_value* value = statement_.column_value(index);
  const int actual = sqlite3_value_type(value);
  // Types must match exactly, without SQLite's conversions: an integer stored in a column read as
  // text is a decode error, not its digits.
  if (actual == type || (null_allowed && actual == SQLITE_NULL)) return value;
  failure_ = decode_error("column " + std::string(column) + " holds a value of another type");
  return nullptr;
}

namespace {

// The text first, then its size: the order SQLite asks for.
std::string value_text(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const int size = sqlite3_value_bytes(value);
  return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(size));
}

// A null pointer means locate failed. The optional readers then return an absent value just as for
// a stored NULL, and only failure_ tells the two apart.
bool is_null(sqlite3_value* value) { return value == nullptr || sqlite3_value_type(value) == SQLITE_NULL; }

}  // namespace

std::string RowReader::text(std::string_view column) {
  sqlite3_value* value = locate(column, SQLITE_TEXT, false);
  return value == nullptr ? std::string() : value_text(value);
}

std::optional<std::string> RowReader::optional_text(std::string_view column) {
  sqlite3_value* value = locate(column, SQLITE_TEXT, true);
  if (is_null(value)) return std::nullopt;
  return value_text(value);
}

std::int64_t RowReader::integer(std::string_view column) {
  sqlite3_value* value = locate(column, SQLITE_INTEGER, false);
  return value == nullptr ? 0 : sqlite3_value_int64(value);
}

std::optional<std::int64_t> RowReader::optional_integer(std::string_view column) {
  sqlite3_value* value = locate(column, SQLITE_INTEGER, true);
  if (is_null(value)) return std::nullopt;
  return sqlite3_value_int64(value);
}

std::vector<unsigned char> RowReader::blob(std::string_view column) {
  sqlite3_value* value = locate(column, SQLITE_BLOB, false);
  if (value == nullptr) return {};
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
  // SQLite gives a null pointer for a blob of zero length, which is a valid empty value here.
  if (bytes == nullptr) return {};
  return {bytes, bytes + size};
}

// ---- Connection ------------------------------------------------------------------------

Connection::Connection(sqlite3* handle, std::size_t cache_capacity)
    : handle_(handle), cache_(std::make_unique<Cache>(cache_capacity)) {}

Connection::~Connection() {
  // Cached statements have to be finalized while the database handle is still open.
  cache_.reset();
  sqlite3_close_v2(handle_);
}

DbResult<std::unique_ptr<Connection>> Connection::open(const ConnectionSettings& settings) {
  // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use it at
  // once.
  int flags = (settings.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  if (settings.create_if_missing && !settings.read_only) flags |= SQLITE_OPEN_CREATE;
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(settings.path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message is read from the handle, so the error is built before the close. The handle can
    // be null when SQLite could not allocate it, and then only rc is left to describe the failure.
    DbError error{DbError::Source::kEngine, handle ? sqlite3_extended_errcode(handle) : rc,
                  handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, static_cast<int>(settings.busy_timeout.count()));
  std::unique_ptr<Connection> connection(new Connection(handle, settings.statement_cache_capacity));
  if (settings.read_only) return connection;
  // Foreign keys are off by default and are set per connection, so each writable one turns them
  // on. If the script fails, the unique_ptr closes the handle.
  if (auto configured = connection->execute_script("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
      !configured) {
    return std::unexpected(std::move(configured.error()));
  }
  return connection;
}

// sqlite3_errmsg describes the latest call on the handle, so this has to run before any other
// SQLite call.
DbError Connection::engine_error(int code) const {
  return DbError{DbError::Source::kEngine, code, sqlite3_errmsg(handle_)};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  if (auto found = cache_->by_sql.find(sql); found != cache_->by_sql.end() && !found->second->in_use) {
    // Moves the entry to the front without invalidating the iterator kept in by_sql. Its bindings
    // were already cleared by release.
    cache_->entries.splice(cache_->entries.begin(), cache_->entries, found->second);
    Statement::CacheEntry& entry = *found->second;
    entry.in_use = true;
    return Statement(*this, entry.handle, &entry);
  }
  sqlite3_stmt* handle = nullptr;
  const int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &handle, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(engine_error(rc));
  // A capacity of 0 turns caching off altogether.
  const bool cacheable = cache_->capacity > 0 && !cache_->by_sql.contains(sql);
  if (!cacheable) {
    // Not cached: the same text is already in use further up the stack.
    auto* entry = new Statement::CacheEntry{std::string(sql), handle, true, column_names(handle)};
    return Statement(*this, handle, entry);
  }
  cache_->entries.push_front(Statement::CacheEntry{std::string(sql), handle, true, column_names(handle)});
  auto it = cache_->entries.begin();
  // The key has to view the text inside the list node, not the caller's sql, which may be gone by
  // the next lookup.
  cache_->by_sql.emplace(it->sql, it);
  cache_->evict_to_capacity();
  return Statement(*this, handle, &*it);
}

void Connection::release(Statement& statement) {
  Statement::CacheEntry* entry = statement.entry_;
  auto found = cache_->by_sql.find(entry->sql);
  // Compares addresses, not texts: an uncached statement can share its SQL with a cached one. An
  // uncached entry belongs to its Statement alone and is destroyed here.
  if (found == cache_->by_sql.end() || &*found->second != entry) {
    sqlite3_finalize(entry->handle);
    delete entry;
    return;
  }
  // The reset ends a read that stopped early, which would otherwise keep its lock, and clearing
  // the bindings keeps old values out of the next use.
  sqlite3_reset(entry->handle);
  sqlite3_clear_bindings(entry->handle);
  entry->in_use = false;
  // This may evict the entry just released, so nothing may touch it afterwards.
  cache_->evict_to_capacity();
}

// Runs several statements in order and stops at the first failure. Those already run are not
// undone unless the caller holds a transaction.
DbResult<void> Connection::execute_script(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  DbError error{DbError::Source::kEngine, sqlite3_extended_errcode(handle_), message ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

// Counts the rows of the latest INSERT, UPDATE or DELETE. A SELECT leaves the older count
// standing, so read it straight after the write.
std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

// SQLite switches autocommit off from BEGIN until the commit or rollback.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }

// May be called from another thread while a statement runs, provided the connection stays open.
// The running step then fails with an interrupt error.
void Connection::interrupt() { sqlite3_interrupt(handle_); }

bool Connection::healthy() {
  // An open transaction counts as unhealthy, since the next user's statements would otherwise run
  // inside it.
  if (in_transaction()) return false;
  return execute("SELECT 1").has_value();
}

}  // namespace korvelt::db
