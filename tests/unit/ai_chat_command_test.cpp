#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "storage/app_state.h"
#include "tests/support/core_harness.h"
#include "tests/support/mcp_fixture_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::CoreHarness;

void switch_assistant(CoreHarness& core, bool on) {
  auto state = core.app().registry().find<AppState>();
  ASSERT_TRUE(state);
  // The first read inserts the row; then the switch is set.
  ASSERT_TRUE(state->pool.execute("INSERT OR IGNORE INTO ai_settings (id, updated_at) VALUES ('default', 0)"));
  ASSERT_TRUE(state->pool.execute("UPDATE ai_settings SET enabled = ? WHERE id = 'default'", on));
}

TEST(AiChatCommandTest, ASendIsAnsweredOfflineWithItsPlanAndDoneEvent) {
  CoreHarness core;
  const std::string args =
      R"({"request":{"mode":"ask","stream":false,"userMessage":"restart it?\n```bash\nsystemctl restart nginx\n```"}})";
  switch_assistant(core, false);
  const auto refused = core.call("ai_chat_send", args);
  ASSERT_TRUE(refused.handled);
  EXPECT_FALSE(refused.ok) << refused.body;
  ASSERT_TRUE(nlohmann::json::parse(refused.body).is_object()) << refused.body;
  EXPECT_EQ(nlohmann::json::parse(refused.body)["message"], "Korvelt AI is disabled. Enable it in Settings \u2192 Korvelt AI.");

  switch_assistant(core, true);
  const auto answer = core.call("ai_chat_send", args);
  ASSERT_TRUE(answer.ok) << answer.body;
  const auto result = nlohmann::json::parse(answer.body);
  EXPECT_EQ(result["provider"], "echo");
  ASSERT_EQ(result["plans"].size(), 1u);
  EXPECT_EQ(result["plans"][0]["action"]["command"], "systemctl restart nginx");
  EXPECT_EQ(result["plans"][0]["action"]["reasons"][0], "Uses sudo, package, or service-modifying actions");
  const auto done = core.events().named("ai:done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(done[0].payload)["runId"], result["runId"]);
}


TEST(AiChatCommandTest, TheOrganizationPolicyJudgesTheProviderTheRunResolved) {
  CoreHarness core;
  switch_assistant(core, true);
  auto state = core.app().registry().find<AppState>();
  const std::string kProdHost = R"(,"host":{"label":"db","tags":["Prod"]})";
  const struct {
    const char* reason;
    const char* allowed;
    const char* blocked;
    bool local_only_prod;
    std::string request;
    std::string message;  // empty: the run succeeds
  } cases[] = {
      {"openai without a key resolves to echo, which is not allowed", R"(["openai"])", "[]", false,
       R"("mode":"ask","provider":"openai")", "Organization policy blocks provider 'echo'."},
      {"a production tag in any letter case needs a local provider", "[]", "[]", true, R"("mode":"ask")" + kProdHost,
       "Production-tagged hosts require a local-only AI provider per organization policy."},
      {"only whole tags count", "[]", "[]", true, R"("mode":"ask","host":{"tags":["production-eu","prod1"]})", ""},
      {"mcp mode is blocked on production hosts", "[]", R"(["mcp"])", false, R"("mode":"mcp")" + kProdHost,
       "Organization policy blocks MCP mode on production-tagged hosts."},
      {"the blocked entry is compared exactly", "[]", R"(["MCP"])", false, R"("mode":"mcp")" + kProdHost, ""},
      {"no production tag, no mcp block", "[]", R"(["mcp"])", false, R"("mode":"mcp")", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(state->pool.execute(
        "UPDATE enterprise_org SET allowed_providers_json = ?, blocked_tools_json = ?, require_local_only_prod = ?",
        c.allowed, c.blocked, c.local_only_prod));
    const auto answer =
        core.call("ai_chat_send", R"({"request":{"stream":false,"userMessage":"hi",)" + c.request + "}}");
    EXPECT_EQ(answer.ok, c.message.empty()) << c.reason << ": " << answer.body;
    if (!c.message.empty()) {
      EXPECT_EQ(nlohmann::json::parse(answer.body)["message"], c.message) << c.reason;
    }
  }
}

class AiChatMcpTest : public testing_support::McpTest {};

TEST_F(AiChatMcpTest, McpModeReadsThroughTheBridgeAndProposesMutationsAsCards) {
  const auto script = testing_support::write_mcp_fixture_server(core.data_dir());
  const auto log = core.data_dir() / "files.log";
  const nlohmann::json input = {{"name", "Files"},
                                {"command", "python3"},
                                {"args", {script.string(), log.string(), "normal"}},
                                {"enabled", true},
                                {"allowedTools", {"get_status", "delete_file"}}};
  const auto created = core.call("mcp_servers_create", nlohmann::json{{"input", input}}.dump());
  ASSERT_TRUE(created.ok) << created.body;
  const std::string id = nlohmann::json::parse(created.body)["id"];
  switch_assistant(core, true);
  const std::string message = "```tool\nmcp_" + id + "__get_status\n```\n```mcp\nmcp_" + id +
                              "__delete_file\n{\"path\": \"/tmp/x\"}\n```";
  const auto answer = core.call(
      "ai_chat_send", nlohmann::json{{"request", {{"mode", "mcp"}, {"stream", false}, {"userMessage", message}}}}.dump());
  ASSERT_TRUE(answer.ok) << answer.body;
  const auto result = nlohmann::json::parse(answer.body);
  ASSERT_EQ(result["plans"].size(), 1u) << result;
  EXPECT_EQ(result["plans"][0]["mcpToolName"], "delete_file");
  EXPECT_EQ(result["plans"][0]["mcpArgumentsJson"], R"({"path":"/tmp/x"})");
  bool called_read = false;
  for (const auto& line : testing_support::received_lines(log)) {
    const auto sent = nlohmann::json::parse(line);
    if (sent.value("method", "") != "tools/call") continue;
    EXPECT_EQ(sent["params"]["name"], "get_status") << "only the read tool is called";
    called_read = true;
  }
  EXPECT_TRUE(called_read);
}

}  // namespace
}  // namespace korvelt
