#include <string>
#include <vector>

#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

struct CreateKind {
  const char* command;
  const char* table;
  json (*input)(int index);
};

const std::vector<CreateKind> kCreates = {
    {"hosts_create", "hosts",
     [](int i) {
       return json{{"label", "h" + std::to_string(i)}, {"address", "10.0.0.1"}, {"port", 22},
                   {"username", "deploy"},             {"tags", json::array()},   {"authMethod", "password"}};
     }},
    {"groups_create", "groups", [](int i) { return json{{"name", "g" + std::to_string(i)}, {"color", nullptr}}; }},
    {"snippets_create", "snippets",
     [](int i) { return json{{"name", "s" + std::to_string(i)}, {"command", "uptime"}, {"tags", json::array()}}; }},
};

class InventoryParallelWritesTest : public testing_support::InventoryTest {};

// More writers than pooled connections (5) and than workers (8): a create that read its
// row back on a second connection while holding the first stalled the pool and answered
// stored rows as failures.
TEST_F(InventoryParallelWritesTest, EveryParallelCreateIsAnsweredAndStored) {
  std::int64_t stored_before = 0;
  for (const auto& kind : kCreates) {
    stored_before = count(kind.table);
    int next = 0;
    for (const int parallel : {1, 5, 8, 32}) {
      std::vector<std::string> calls;
      for (int i = 0; i < parallel; ++i) calls.push_back(json{{"input", kind.input(next++)}}.dump());
      const auto answers = core.call_all(kind.command, calls);
      int resolved = 0;
      for (const auto& answer : answers) {
        EXPECT_TRUE(answer.ok) << kind.command << " x" << parallel << ": " << answer.body;
        resolved += answer.ok ? 1 : 0;
      }
      EXPECT_EQ(resolved, parallel) << kind.command;
      EXPECT_EQ(count(kind.table), stored_before + next) << kind.command << " x" << parallel;
    }
  }
}

}  // namespace
}  // namespace korvelt
