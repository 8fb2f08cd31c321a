#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "storage/sqlite/pool.h"
#include "storage/sqlite/transaction.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;
using testing_support::make_store_dir;

class SqliteLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_store_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  db::DbPool open(db::PoolOptions options = {}, std::chrono::milliseconds busy = 5000ms) {
    db::ConnectionSettings settings;
    settings.path = dir_ / "layer.db";
    settings.busy_timeout = busy;
    auto pool = db::DbPool::open(settings, options);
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

db::DbResult<Row> decode_row(db::RowReader& row) {
  Row r{row.text("id"), row.integer("n"), row.optional_text("note")};
  return row.finish(std::move(r));
}

TEST_F(SqliteLayerTest, BindsAndReadsByColumnName) {
  auto pool = open();
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?, ?, ?)", "a", 7, std::optional<std::string>()));
  ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?, ?, ?)", std::string("b"), true, std::optional<std::string>("x")));
  auto rows = pool.fetch_all("SELECT note, n, id FROM t ORDER BY id", decode_row);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "a");
  EXPECT_EQ((*rows)[0].n, 7);
  EXPECT_FALSE((*rows)[0].note);
  EXPECT_EQ((*rows)[1].n, 1);
  EXPECT_EQ((*rows)[1].note, "x");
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
  auto pool = open({.max_connections = 2});
  auto first = pool.acquire();
  auto second = pool.acquire();
  ASSERT_TRUE(first && second);
  for (auto* lease : {&*first, &*second}) {
    auto mode = (*lease)->fetch_optional("PRAGMA journal_mode",
                                         [](db::RowReader& r) { return r.finish(r.text("journal_mode")); });
    auto keys = (*lease)->fetch_optional("PRAGMA foreign_keys",
                                         [](db::RowReader& r) { return r.finish(r.integer("foreign_keys")); });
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
  std::optional<db::PooledConnection> held(*pool.acquire());
  std::thread returner([&] {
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
    auto transaction = db::Transaction::begin(pool);
    ASSERT_TRUE(transaction);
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
  auto pool = open({}, 0ms);
  auto transaction = db::Transaction::begin(pool);
  ASSERT_TRUE(transaction);
  auto other = pool.execute("INSERT INTO t VALUES ('other', 1, NULL)");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().extended_code & 0xff, SQLITE_BUSY);
  auto second = db::Transaction::begin(pool);
  EXPECT_FALSE(second);
}

}  // namespace
}  // namespace korvelt
