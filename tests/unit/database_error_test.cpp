/*
 * Provokes real SQLite failures on a small schema and checks what map_database_error makes of
 * them. failure_of packs the code and text of a failure into a DbError. The constraint failures in
 * the first test become conflicts with a readable message and no log line, while a missing
 * required value or a pool failure becomes the general database error and leaves one line with the
 * details. The pool failure is built by hand, as no engine takes part in it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "storage/database_error.h"
#include "tests/support/log_capture.h"

namespace korvelt {
namespace {

using testing_support::LogCapture;

// Runs `sql` on a fresh in-memory database with foreign keys on, returning the failure of
// the last statement as the SQL layer reports it.
DbError failure_of(const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_extended_result_codes(db, 1);
  // SQLite leaves foreign keys unenforced by default and sets them per connection; without this
  // the host with group 'nope' would be stored.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
  char* message = nullptr;
  // Execution stops at the first statement that fails, so the ones before it in `sql` must succeed
  // for the intended failure to be reached.
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  // The extended code tells a unique failure from a foreign key or CHECK one, which all share one
  // primary code. It is read from the connection, so this must come before the close.
  DbError error{DbError::Source::kEngine, sqlite3_extended_errcode(db), message ? message : ""};
  sqlite3_free(message);
  sqlite3_close(db);
  EXPECT_NE(rc, SQLITE_OK) << sql;
  return error;
}

// NOCASE makes 'Ops' and 'ops' collide. Deleting a key sets key_id to NULL in its hosts, which the
// last CHECK refuses while auth_method is 'key', so the delete itself fails.
constexpr const char* kSchema =
    "CREATE TABLE keys (id TEXT PRIMARY KEY);"
    "CREATE TABLE groups (id TEXT PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE UNIQUE);"
    "CREATE TABLE hosts (id TEXT PRIMARY KEY, group_id TEXT REFERENCES groups(id), auth_method TEXT NOT NULL,"
    " key_id TEXT REFERENCES keys(id) ON DELETE SET NULL, port INTEGER CHECK(port BETWEEN 1 AND 65535),"
    " CHECK(auth_method != 'key' OR key_id IS NOT NULL));";

std::string with_schema(const char* statements) { return std::string(kSchema) + statements; }

TEST(MapDatabaseErrorTest, ConstraintFailuresBecomeConflictsWithoutLogging) {
  struct Case {
    std::string sql;
    std::string_view message;
  };
  const Case cases[] = {
      {with_schema("INSERT INTO groups VALUES ('g1','Ops'); INSERT INTO groups VALUES ('g2','ops');"),
       "A record with those details already exists."},
      {with_schema("INSERT INTO groups VALUES ('g1','Ops'); INSERT INTO groups VALUES ('g1','Dev');"),
       "A record with those details already exists."},
      {with_schema("INSERT INTO hosts (id, group_id, auth_method) VALUES ('h1','nope','password');"),
       "The selected related record is no longer available."},
      {with_schema("INSERT INTO keys VALUES ('k1'); INSERT INTO hosts (id, auth_method, key_id) "
                   "VALUES ('h1','key','k1'); DELETE FROM keys WHERE id = 'k1';"),
       "This key is still assigned to a host. Change that host to another key first, or re-import the private "
       "key to restore it."},
      {with_schema("INSERT INTO hosts (id, auth_method, port) VALUES ('h1','password', 0);"),
       "The record has a value that is not allowed."},
  };
  LogCapture capture;
  for (const auto& c : cases) {
    const AppError error = map_database_error(failure_of(c.sql.c_str()));
    EXPECT_EQ(error, AppError::conflict(std::string(c.message))) << c.sql;
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST(MapDatabaseErrorTest, OtherEngineFailuresAreLoggedWithTheirKind) {
  LogCapture capture;
  // The insert leaves out auth_method, which is NOT NULL and has no default.
  const auto error = map_database_error(failure_of(with_schema("INSERT INTO hosts (id) VALUES ('h1');").c_str()));
  EXPECT_EQ(error, AppError::database());
  const auto lines = capture.matching("ERROR database operation failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("error_kind=not-null"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("message="), std::string::npos) << lines[0];
}

TEST(MapDatabaseErrorTest, AccessLayerFailuresLogTheErrorField) {
  LogCapture capture;
  const auto error = map_database_error({DbError::Source::kPool, 0, "timed out waiting for a connection"});
  EXPECT_EQ(error, AppError::database());
  const auto lines = capture.matching("ERROR database operation failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("error=\"pool: timed out waiting for a connection\""), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("error_kind"), std::string::npos);
}

}  // namespace
}  // namespace korvelt
