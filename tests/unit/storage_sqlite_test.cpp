/*
 * Tests the SQLite layer through a pool opened on a fresh folder: binding and decoding, error
 * sources, lending of connections, and transactions. Statements run either straight on the pool or
 * on a connection borrowed from it, and a transaction carries its own connection until it commits
 * or is dropped. The later tests rest on a turn that writers wait for in front of SQLite's own
 * write lock. They shorten the pool's wait limit or the busy time-out so that a refusal comes
 * quickly and shows which of the two was met.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "storage/sqlite/pool.h"
#include "storage/sqlite/transaction.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;
using testing_support::make_store_dir;

// Gives each test its own folder, so a table or lock left by one test cannot reach another.
class SqliteLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_store_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Opens layer.db in the test's folder and makes sure the table t exists. The two arguments let a
  // test limit the connections and the waiting for them, and separately how long SQLite itself
  // waits on a lock.
  db::DbPool open(db::PoolOptions options = {}, std::chrono::milliseconds busy = 5000ms) {
    db::ConnectionSettings settings;
    settings.path = dir_ / "layer.db";
    settings.busy_timeout = busy;
    auto pool = db::DbPool::open(settings, options);
    // EXPECT is used because an ASSERT returns without a value, which does not compile in a
    // function that returns a pool.
    EXPECT_TRUE(pool) << pool.error().message;
    auto created = pool->execute("CREATE TABLE IF NOT EXISTS t (id TEXT PRIMARY KEY, n INTEGER, note TEXT)");
    EXPECT_TRUE(created) << created.error().message;
    return *pool;
  }

  std::filesystem::path dir_;
};

struct Row {
  std::string id;
  std::int64_t n;
  std::optional<std::string> note;
};

// Reads the columns by name and hands the row to finish(), which turns a column that was missing,
// NULL or of the wrong type into a decode failure. Without finish() the caller would take such a
// row as good.
db::DbResult<Row> decode_row(db::RowReader& row) {
  Row r{row.text("id"), row.integer("n"), row.optional_text("note")};
  return row.finish(std::move(r));
}

TEST_F(SqliteLayerTest, BindsAndReadsByColumnName) {
  auto pool = open();
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?, ?, ?)", "a", 7, std::optional<std::string>()));
  // A bool is bound as an integer: true comes back as 1 below.
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?, ?, ?)", std::string("b"), true, std::optional<std::string>("x")));
  // The columns are selected in another order than decode_row reads them, so reading by position
  // would mix them up.
  auto rows = pool.fetch_all("SELECT note, n, id FROM t ORDER BY id", decode_row);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "a");
  EXPECT_EQ((*rows)[0].n, 7);
  EXPECT_FALSE((*rows)[0].note);
  EXPECT_EQ((*rows)[1].n, 1);
  EXPECT_EQ((*rows)[1].note, "x");
  // There are two layers here: the result says the query ran, and the optional inside it says
  // whether a row was found. No match is not an error.
  auto none = pool.fetch_optional("SELECT id, n, note FROM t WHERE id = ?", decode_row, "zzz");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto changed = pool.execute("UPDATE t SET n = n + 1");
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
}

TEST_F(SqliteLayerTest, ColumnsThatDoNotReadAreDecodeFailures) {
  auto pool = open();
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES ('a', NULL, 'x')"));
  // Each query is valid SQL that SQLite runs without complaint, so the failure has to come from
  // the decoding step and carry its source.
  const char* queries[] = {
      "SELECT id, note FROM t",             // no column n
      "SELECT id, n, note FROM t",          // n is NULL for a required integer
      "SELECT id, note AS n, note FROM t",  // n holds text
  };
  for (const char* sql : queries) {
    auto rows = pool.fetch_all(sql, decode_row);
    ASSERT_FALSE(rows) << sql;
    EXPECT_EQ(rows.error().source, DbError::Source::kDecode) << sql;
  }
}

TEST_F(SqliteLayerTest, EngineFailuresCarryTheExtendedCode) {
  auto pool = open();
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES ('a', 1, NULL)"));
  auto duplicate = pool.execute("INSERT INTO t VALUES ('a', 2, NULL)");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().source, DbError::Source::kEngine);
  // The extended code tells a duplicate primary key from other broken constraints, which the plain
  // SQLITE_CONSTRAINT would not.
  EXPECT_EQ(duplicate.error().extended_code, SQLITE_CONSTRAINT_PRIMARYKEY);
  auto bad = pool.execute("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("nope"), std::string::npos);
}

TEST_F(SqliteLayerTest, TheSameStatementCanRunInsideItsOwnLoop) {
  auto pool = open();
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES ('a', 1, NULL), ('b', 2, NULL)"));
  auto connection = pool.acquire();
  ASSERT_TRUE(connection);
  constexpr std::string_view sql = "SELECT id, n, note FROM t WHERE n >= ? ORDER BY id";
  // The row callback runs the same SQL text on the same connection while the outer loop is still
  // stepping. If both shared one prepared statement, the inner run would reset the outer cursor.
  // Two outer rows that each count two inner rows give {2, 2}.
  auto outer = (*connection)
                   ->fetch_all(
                       sql,
                       [&](db::RowReader& row) {
                         auto inner = (*connection)->fetch_all(sql, decode_row, 0);
                         return row.finish(inner ? inner->size() : std::size_t{0});
                       },
                       0);
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (std::vector<std::size_t>{2, 2}));
}

TEST_F(SqliteLayerTest, EveryConnectionEnforcesForeignKeysInWalMode) {
  // Both leases are held at once, so they must be two different connections. This matters because
  // SQLite keeps foreign_keys per connection: setting it on the first would leave the second
  // without it.
  auto pool = open({.max_connections = 2});
  auto first = pool.acquire();
  auto second = pool.acquire();
  ASSERT_TRUE(first && second);
  for (auto* lease : {&*first, &*second}) {
    auto mode = (*lease)->fetch_optional("PRAGMA journal_mode",
                                         [](db::RowReader& r) { return r.finish(r.text("journal_mode")); });
    auto keys = (*lease)->fetch_optional("PRAGMA foreign_keys",
                                         [](db::RowReader& r) { return r.finish(r.integer("foreign_keys")); });
    // The pointer-like checks peel off the query result first and then the optional row, which is
    // why the values below are dereferenced twice.
    ASSERT_TRUE(mode && *mode && keys && *keys);
    EXPECT_EQ(**mode, "wal");
    EXPECT_EQ(**keys, 1);
  }
}

TEST_F(SqliteLayerTest, APoolWithEveryConnectionLentTimesOutAfterItsWaitLimit) {
  auto pool = open({.max_connections = 1, .acquire_timeout = 20ms});
  auto held = pool.acquire();
  ASSERT_TRUE(held);
  auto waited = pool.acquire();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().source, DbError::Source::kPool);
}

TEST_F(SqliteLayerTest, AWaitingRequestGetsTheConnectionWhenItComesBack) {
  auto pool = open({.max_connections = 1});
  // The optional lets the other thread give the connection back with reset() before this scope
  // ends.
  std::optional<db::PooledConnection> held(*pool.acquire());
  std::thread returner([&] {
    // The pause lets the main thread reach acquire() and start waiting. If the connection came
    // back sooner, the request would still succeed, so the test does not depend on exact timing.
    std::this_thread::sleep_for(10ms);
    held.reset();
  });
  auto waited = pool.acquire();
  returner.join();
  EXPECT_TRUE(waited);
}

TEST_F(SqliteLayerTest, AClosedPoolRefusesRequests) {
  auto pool = open();
  pool.close();
  auto refused = pool.acquire();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().source, DbError::Source::kPool);
}

TEST_F(SqliteLayerTest, ATransactionDroppedWithoutCommitRollsBack) {
  auto pool = open();
  {
    // The block ends with this transaction uncommitted, and its destructor must undo the insert.
    // The next block then shows that the pool can still begin and commit a transaction afterwards.
    auto transaction = db::Transaction::begin(pool);
    ASSERT_TRUE(transaction);
    // This insert has to succeed, or its absence at the end would prove nothing about the
    // rollback.
    ASSERT_TRUE(transaction->connection().execute("INSERT INTO t VALUES ('dropped', 1, NULL)"));
  }
  {
    auto transaction = db::Transaction::begin(pool);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(transaction->connection().execute("INSERT INTO t VALUES ('kept', 1, NULL)"));
    ASSERT_TRUE(transaction->commit());
  }
  auto ids = pool.fetch_all("SELECT id FROM t", [](db::RowReader& r) { return r.finish(r.text("id")); });
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<std::string>{"kept"});
}

TEST_F(SqliteLayerTest, AWriteTransactionHoldsTheWriteLockFromItsStart) {
  // A busy time-out of zero makes SQLite report a held lock at once instead of retrying for five
  // seconds.
  auto pool = open({}, 0ms);
  auto transaction = db::Transaction::begin(pool);
  ASSERT_TRUE(transaction);
  // The open transaction has written nothing yet, so this refusal shows that the lock is taken at
  // begin() and not at the first write.
  auto other = pool.execute("INSERT INTO t VALUES ('other', 1, NULL)");
  ASSERT_FALSE(other);
  // The low byte of an extended code is the primary code: SQLITE_BUSY_SNAPSHOT, 517, masks to 5,
  // which is SQLITE_BUSY. The mask accepts each variant of busy.
  EXPECT_EQ(other.error().extended_code & 0xff, SQLITE_BUSY);
  auto second = db::Transaction::begin(pool);
  EXPECT_FALSE(second);
}

// With no busy time-out, any writer that met another's write lock inside SQLite would fail
// at once with SQLITE_BUSY: the writers must wait their turn before it. Two connections for
// eight writers: a writer waiting for its turn holds none.
TEST_F(SqliteLayerTest, ParallelWritersAllCommitWithoutMeetingTheLock) {
  auto pool = open({.max_connections = 2}, 0ms);
  constexpr int kWriters = 8;
  constexpr int kWrites = 40;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::vector<std::string> errors;
  for (int writer = 0; writer < kWriters; ++writer) {
    // The writer number is captured by value because the loop goes on changing it while the
    // threads run. The rest is shared by reference and outlives the threads, which are joined
    // below.
    writers.emplace_back([&, writer] {
      for (int i = 0; i < kWrites; ++i) {
        // Ids such as 3-17 are unique across the writers, so no insert can fail on the primary key
        // and be mistaken for a lock failure.
        const std::string id = std::to_string(writer) + "-" + std::to_string(i);
        std::optional<DbError> failed;
        // Even numbers go through an explicit transaction and odd ones through a single statement
        // on the pool, 20 of each per writer, so the two ways of writing compete with each other.
        if (i % 2 == 0) {
          auto transaction = db::Transaction::begin(pool);
          if (!transaction) {
            failed = transaction.error();
          } else if (auto inserted = transaction->connection().execute("INSERT INTO t VALUES (?, ?, NULL)", id, i);
                     !inserted) {
            failed = inserted.error();
          } else if (auto committed = transaction->commit(); !committed) {
            failed = committed.error();
          }
        } else if (auto inserted = pool.execute("INSERT INTO t VALUES (?, ?, 'single')", id, i); !inserted) {
          failed = inserted.error();
        }
        if (failed) {
          ++failures;
          // The counter is atomic, but the vector is not and needs the mutex. After the joins it
          // is read without one.
          std::lock_guard lock(mutex);
          errors.push_back(failed->message);
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0) << testing::PrintToString(errors);
  auto count = pool.fetch_optional("SELECT COUNT(*) AS n FROM t", [](db::RowReader& r) { return r.finish(r.integer("n")); });
  ASSERT_TRUE(count && *count);
  // The total is 8 times 40, or 320 rows; a smaller count would mean a write reported as done was
  // lost.
  EXPECT_EQ(**count, kWriters * kWrites);
}

// Readers never wait for the write turn; a writer waits for it only up to the pool's limit.
TEST_F(SqliteLayerTest, AnOpenWriteLeavesReadersFreeAndOtherWritersWaitWithALimit) {
  auto pool = open({.acquire_timeout = 100ms});
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES ('before', 1, NULL)"));
  auto transaction = db::Transaction::begin(pool);
  ASSERT_TRUE(transaction);
  ASSERT_TRUE(transaction->connection().execute("INSERT INTO t VALUES ('open', 2, NULL)"));
  // The reader and the second writer run on another thread, so this one can keep its transaction
  // open and put a bound on their waiting.
  auto elsewhere = std::async(std::launch::async, [&] {
    auto ids = pool.fetch_all("SELECT id FROM t", [](db::RowReader& r) { return r.finish(r.text("id")); });
    const auto started = std::chrono::steady_clock::now();
    auto refused = db::Transaction::begin(pool);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The outcome is carried back as plain values. The refused transaction itself stays in the
    // thread, and an empty error stands in when begin() succeeded, since there is then no error to
    // read.
    return std::tuple(std::move(ids), refused.has_value(), refused ? DbError{} : refused.error(), waited);
  });
  ASSERT_EQ(elsewhere.wait_for(10s), std::future_status::ready) << "a reader or writer waited without a limit";
  auto [ids, second_began, error, waited] = elsewhere.get();
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<std::string>{"before"}) << "the reader sees the last committed state";
  EXPECT_FALSE(second_began);
  EXPECT_EQ(error.source, DbError::Source::kPool);
  // The refusal must come after the full limit; an immediate one would mean that the writer never
  // waited.
  EXPECT_GE(waited, 100ms);
  ASSERT_TRUE(transaction->commit());
  // The committed transaction object is still in scope here, so the turn must be released by
  // commit() and not by its destructor.
  EXPECT_TRUE(db::Transaction::begin(pool)) << "the turn passes on at the commit";
}

}  // namespace
}  // namespace korvelt
