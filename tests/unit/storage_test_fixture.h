/*
 * Gives each storage test its own on-disk database. SetUp makes a directory and opens the database
 * in it, and TearDown closes the pool before that directory is deleted. The helpers work through
 * the pool in state_, so they need a SetUp that succeeded. Tests arrange rows with exec or the
 * insert helpers, then read single values back with count and text.
 */
#pragma once
// A freshly migrated korvelt.db in a temporary folder per test, with raw SQL helpers for
// arranging rows the repositories would never write.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "storage/database_setup.h"
#include "storage/sqlite/pool.h"
#include "tests/support/temp_dir.h"

namespace korvelt::testing_support {

inline std::filesystem::path make_store_dir() { return make_temp_dir("store"); }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_store_dir();
    auto state = open_database(dir_);
    // A failure returns from SetUp with state_ still empty. GoogleTest runs TearDown even then,
    // hence the check there before the pool is closed.
    ASSERT_TRUE(state) << state.error().message;
    state_.emplace(std::move(*state));
  }

  void TearDown() override {
    if (state_) state_->pool.close();
    state_.reset();
    // The error_code overload reports a failed delete here instead of throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const db::DbPool& pool() const { return state_->pool; }
  const std::filesystem::path& dir() const { return dir_; }

  // Runs statements on one pooled connection; CHECK constraints are off when `unchecked`.
  void exec(const std::string& sql, bool unchecked = false) {
    auto connection = pool().acquire();
    ASSERT_TRUE(connection);
    const std::string script =
        unchecked ? "PRAGMA ignore_check_constraints = ON;" + sql + ";PRAGMA ignore_check_constraints = OFF;" : sql;
    auto ran = (*connection)->execute_script(script);
    ASSERT_TRUE(ran) << ran.error().message << "\n" << sql;
  }

  std::int64_t count(const std::string& sql) {
    // The query must name its column n, as in SELECT COUNT(*) AS n. A failed query or a missing
    // row fails the test and yields -1, which no count can equal.
    auto value = pool().fetch_optional(sql, [](db::RowReader& row) { return row.finish(row.integer("n")); });
    EXPECT_TRUE(value && *value) << sql;
    return value && *value ? **value : -1;
  }

  std::optional<std::string> text(const std::string& sql) {
    // Two optionals are nested here: the outer one is the row, the inner one the column v. A NULL
    // column passes and returns nullopt, while a missing row also fails the test.
    auto value = pool().fetch_optional(sql, [](db::RowReader& row) { return row.finish(row.optional_text("v")); });
    EXPECT_TRUE(value && *value) << sql;
    return value && *value ? **value : std::nullopt;
  }

  // A host row with the given method and key; times 100.
  void insert_host(const std::string& id, const std::string& label, const std::string& method = "password",
                   const std::string& key_id = "") {
    exec("INSERT INTO hosts (id, label, address, username, auth_method, key_id, created_at, updated_at) VALUES ('" +
         id + "', '" + label + "', '10.0.0.1', 'root', '" + method + "', " +
         (key_id.empty() ? std::string("NULL") : "'" + key_id + "'") + ", 100, 100)");
  }

  void insert_key_row(const std::string& id, std::int64_t created_at = 100, const std::string& algorithm = "ed25519") {
    // Several columns derive from the id: "k1" gives the name "key k1", the fingerprint
    // "SHA256:k1" and the keychain_id "key:k1".
    exec("INSERT INTO keys (id, name, fingerprint, algorithm, public_key, keychain_id, created_at) VALUES ('" + id +
         "', 'key " + id + "', 'SHA256:" + id + "', '" + algorithm + "', 'ssh-ed25519 AAAA', 'key:" + id + "', " +
         std::to_string(created_at) + ")");
  }

 private:
  std::filesystem::path dir_;
  std::optional<AppState> state_;
};

}  // namespace korvelt::testing_support
