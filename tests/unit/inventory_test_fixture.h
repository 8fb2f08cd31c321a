#pragma once
// The inventory commands through the dispatcher on a real database file: calls that must
// resolve or reject, and raw SQL for arranging and inspecting rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "storage/app_state.h"
#include "tests/support/core_harness.h"

namespace korvelt::testing_support {

class InventoryTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  // Without setup, a test registers its own shared objects first and then runs it.
  explicit InventoryTest(bool run_setup = true, unsigned worker_threads = 8) : core(run_setup, worker_threads) {}

  json ok(std::string_view command, const json& args = json::object()) {
    auto answer = core.call(command, args.dump());
    EXPECT_TRUE(answer.ok) << command << ": " << answer.body;
    return json::parse(answer.body);
  }
  json rejected(std::string_view command, const json& args = json::object()) {
    auto answer = core.call(command, args.dump());
    EXPECT_FALSE(answer.ok) << command << ": " << answer.body;
    return json::parse(answer.body);
  }

  const db::DbPool& pool() { return core.app().registry().find<AppState>()->pool; }

  void sql(std::string_view statement) {
    auto done = pool().execute(statement);
    ASSERT_TRUE(done) << statement;
  }
  std::int64_t count(std::string_view table) {
    auto rows = pool().fetch_optional(std::string("SELECT COUNT(*) AS n FROM ") + std::string(table),
                                      [](db::RowReader& row) { return row.finish(row.integer("n")); });
    return rows && *rows ? **rows : -1;
  }

  static json error(std::string_view code, std::string_view message) {
    return {{"code", code}, {"message", message}};
  }
  static json not_found(std::string_view entity) {
    return error("NOT_FOUND", std::string(entity) + " was not found.");
  }

  CoreHarness core;
};

}  // namespace korvelt::testing_support
