// The memory, runbook, timeline and audit commands as the page calls them: argument keys,
// the JSON shape of their answers, the defaults of the limits and the bridge's refusals.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "app/app.h"
#include "storage/app_state.h"
#include "tests/support/core_harness.h"

namespace korvelt {
namespace {

// Ordered, so that key order is what the answer wrote.
using json = nlohmann::ordered_json;
using testing_support::CoreHarness;

std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

json ok(CoreHarness& core, std::string_view command, const std::string& args) {
  const auto answer = core.call(command, args);
  EXPECT_TRUE(answer.ok) << command << ": " << answer.body;
  return answer.ok ? json::parse(answer.body) : json();
}

json refused(CoreHarness& core, std::string_view command, const std::string& args) {
  const auto answer = core.call(command, args);
  EXPECT_FALSE(answer.ok) << command << ": " << answer.body;
  return json::parse(answer.body, nullptr, false);  // a bridge refusal is a JSON string
}

void exec(CoreHarness& core, const std::string& sql) {
  auto state = core.app().registry().find<AppState>();
  ASSERT_TRUE(state);
  auto connection = state->pool.acquire();
  ASSERT_TRUE(connection);
  ASSERT_TRUE((*connection)->execute_script(sql));
}

TEST(AiLibraryCommandsTest, MemoryNotesRoundTripThroughThePage) {
  CoreHarness core;
  const auto note = ok(core, "ai_memory_create",
                       R"({"input":{"scope":"host","scopeId":"h1","title":"web","body":"uses nginx","tags":["a"]}})");
  EXPECT_EQ(keys_of(note), (std::vector<std::string>{"id", "scope", "scopeId", "title", "body", "tags", "source",
                                                     "createdAt", "updatedAt", "lastUsedAt"}));
  EXPECT_TRUE(note["lastUsedAt"].is_null());
  const std::string id = note["id"];
  ok(core, "ai_memory_create", R"({"input":{"scope":"global","body":"g"}})");

  EXPECT_EQ(ok(core, "ai_memory_list", "{}").size(), 2u);
  EXPECT_EQ(ok(core, "ai_memory_list", R"({"scopeId":"h1"})").size(), 2u);
  EXPECT_EQ(ok(core, "ai_memory_list", R"({"scope":"host","scopeId":"h1"})").size(), 1u);
  EXPECT_EQ(ok(core, "ai_memory_list", R"({"scope":"host","scopeId":"h2"})").size(), 0u);
  EXPECT_EQ(ok(core, "ai_memory_get", R"({"id":")" + id + R"("})")["body"], "uses nginx");

  const auto updated =
      ok(core, "ai_memory_update", R"({"id":")" + id + R"(","input":{"scope":"group","body":"now a group note"}})");
  EXPECT_EQ(updated["scope"], "group");
  EXPECT_TRUE(updated["scopeId"].is_null());
  EXPECT_TRUE(ok(core, "ai_memory_delete", R"({"id":")" + id + R"("})").is_null());

  const auto missing = refused(core, "ai_memory_get", R"({"id":")" + id + R"("})");
  EXPECT_EQ(missing, (json{{"code", "NOT_FOUND"}, {"message", "Memory entry was not found."}}));
  EXPECT_EQ(refused(core, "ai_memory_create", R"({"input":{"scope":"global","body":"b","source":"robot"}})")["message"],
            "Memory source must be user, ai_proposed, or imported.");
  EXPECT_TRUE(refused(core, "ai_memory_create", R"({"input":{"scope":"global"}})").is_string())
      << "a missing body is refused by the bridge, as plain text";
}

TEST(AiLibraryCommandsTest, RunbooksAreCreatedListedAndDeleted) {
  CoreHarness core;
  const auto runbook = ok(core, "ai_runbook_create", R"({"input":{"title":" Restart ","body":"steps"}})");
  EXPECT_EQ(keys_of(runbook), (std::vector<std::string>{"id", "title", "body", "tags", "createdAt", "updatedAt"}));
  EXPECT_EQ(runbook["tags"], json::array());
  const auto listed = ok(core, "ai_runbook_list", "{}");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], runbook);
  const std::string delete_args = R"({"id":")" + runbook["id"].get<std::string>() + R"("})";
  EXPECT_TRUE(ok(core, "ai_runbook_delete", delete_args).is_null());
  EXPECT_EQ(refused(core, "ai_runbook_delete", delete_args)["message"], "Runbook was not found.");
  EXPECT_EQ(refused(core, "ai_runbook_create", R"({"input":{"title":"t","body":" "}})")["code"], "VALIDATION");
}

TEST(AiLibraryCommandsTest, TimelineAndAuditListsTakeTheirDefaultLimits) {
  CoreHarness core;
  const auto event = ok(core, "ai_timeline_record",
                        R"({"input":{"sessionId":"s1","eventType":"note","title":"hello","hostLabel":"web"}})");
  EXPECT_EQ(keys_of(event), (std::vector<std::string>{"id", "sessionId", "conversationId", "runId", "eventType", "title",
                                                      "detail", "command", "hostLabel", "redacted", "createdAt"}));
  EXPECT_EQ(event["redacted"], false);
  EXPECT_EQ(ok(core, "ai_timeline_list", R"({"sessionId":"s1"})")[0], event);

  std::string sql;
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    sql += "INSERT INTO ai_timeline_events (id, session_id, event_type, title, created_at) VALUES ('e" + n +
           "', 's2', 't', 't', " + n + ");";
    sql += "INSERT INTO ai_audit (id, action, result_status, created_at) VALUES ('a" + n + "', 'plan_execute', 'ok', " +
           n + ");";
  }
  exec(core, sql);
  const struct {
    const char* command;
    std::string args;
    std::size_t size;
  } cases[] = {
      {"ai_timeline_list", R"({"sessionId":"s2"})", 100},
      {"ai_timeline_list", R"({"sessionId":"s2","limit":null})", 100},
      {"ai_timeline_list", R"({"sessionId":"s2","limit":7})", 7},
      {"ai_timeline_list", R"({"sessionId":"  "})", 0},
      {"ai_audit_list", "{}", 50},
      {"ai_audit_list", R"({"limit":0})", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(core, c.command, c.args).size(), c.size) << c.command << " " << c.args;
  EXPECT_EQ(ok(core, "ai_audit_list", "{}")[0]["id"], "a119");

  EXPECT_EQ(refused(core, "ai_timeline_record", R"({"input":{"sessionId":" ","eventType":"x","title":"t"}})"),
            (json{{"code", "VALIDATION"}, {"message", "session_id is required."}}));
  for (const char* limit : {"-1", "1.5", "\"5\""}) {
    EXPECT_TRUE(refused(core, "ai_audit_list", std::string(R"({"limit":)") + limit + "}").is_string()) << limit;
  }
}

}  // namespace
}  // namespace korvelt
