#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/mcp_fixture_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

// Approved MCP tool calls against the fixture server, which echoes a call's arguments.
class AiMcpPlanTest : public testing_support::McpTest {
 protected:
  void SetUp() override {
    const auto script = testing_support::write_mcp_fixture_server(core.data_dir());
    const json input = {{"name", "Files"},
                        {"command", "python3"},
                        {"args", {script.string(), log.string(), "normal"}},
                        {"enabled", true},
                        {"allowedTools", {"delete_file", "create_file"}}};
    server_id = ok("mcp_servers_create", {{"input", input}})["id"];
    // The start-up load may have written the default row already.
    sql("INSERT OR IGNORE INTO ai_settings (id, updated_at) VALUES ('default', 0)");
    sql("UPDATE ai_settings SET enabled = 1 WHERE id = 'default'");
  }

  // The card of one proposed call of `tool` with `arguments`.
  json propose(const std::string& tool, const std::string& arguments) {
    const std::string message = "```mcp\nmcp_" + server_id + "__" + tool + "\n" + arguments + "\n```";
    const auto result = ok("ai_chat_send", {{"request", {{"mode", "mcp"}, {"stream", false}, {"userMessage", message}}}});
    EXPECT_EQ(result["plans"].size(), 1u) << result;
    return result["plans"].empty() ? json::object() : result["plans"][0];
  }

  void decide(const json& plan, const char* outcome, const std::string& text) {
    ok("ai_plan_approve", {{"decision", {{"planId", plan["id"]}, {"outcome", outcome}, {"command", text}}}});
  }

  json call(const json& plan, const std::string& arguments, std::string tool = "") {
    if (tool.empty()) tool = plan["mcpToolName"];
    const json args = {
        {"planId", plan["id"]}, {"serverId", server_id}, {"toolName", tool}, {"argumentsJson", arguments}};
    const auto answer = core.call("ai_mcp_plan_execute", args.dump());
    return json::parse(answer.body);
  }

  std::vector<json> tool_calls() {
    std::vector<json> calls;
    for (const auto& line : testing_support::received_lines(log)) {
      const auto sent = json::parse(line);
      if (sent.value("method", "") == "tools/call") calls.push_back(sent["params"]);
    }
    return calls;
  }

  std::vector<std::string> audited_arguments() {
    std::vector<std::string> out;
    auto rows = pool().fetch_all(
        "SELECT command, target_kind, target_label FROM ai_audit WHERE action = 'mcp_plan_execute' ORDER BY rowid",
        [](db::RowReader& row) {
          return row.finish(row.text("target_kind") + " " + row.text("target_label") + " " + row.text("command"));
        });
    EXPECT_TRUE(rows);
    return rows ? *rows : out;
  }

  static json forbidden(const char* message) { return error("FORBIDDEN", message); }

  std::filesystem::path log = core.data_dir() / "calls.log";
  std::string server_id;
};

constexpr const char* kOtherCall = "Only the tool call approved for this plan can run.";

TEST_F(AiMcpPlanTest, AToolCallRunsOnlyUnderItsApprovalAndOnce) {
  const auto plan = propose("delete_file", R"({"path": "/tmp/a"})");
  const std::string proposed = plan["mcpArgumentsJson"];
  ASSERT_EQ(proposed, R"({"path":"/tmp/a"})");
  EXPECT_EQ(call(plan, proposed), forbidden("Approve this plan before running it."));
  decide(plan, "approved", proposed);
  const struct {
    const char* reason;
    std::string arguments;
    std::string tool;
  } refused[] = {
      {"other arguments", R"({"path":"/etc"})", ""},
      {"another allowed tool of the server", proposed, "create_file"},
  };
  for (const auto& c : refused) EXPECT_EQ(call(plan, c.arguments, c.tool), forbidden(kOtherCall)) << c.reason;
  const auto other_server = core.call("ai_mcp_plan_execute", json{{"planId", plan["id"]},
                                                                  {"serverId", "mcp-other"},
                                                                  {"toolName", "delete_file"},
                                                                  {"argumentsJson", proposed}}
                                                                 .dump());
  EXPECT_EQ(json::parse(other_server.body), forbidden(kOtherCall));
  EXPECT_TRUE(tool_calls().empty()) << "nothing reached the server";

  // The page sends the card text trimmed.
  const auto result = call(plan, "  " + proposed + "\n");
  EXPECT_EQ(result, json({{"ok", true}, {"output", R"({"path":"/tmp/a"})"}, {"redacted", false}}));
  EXPECT_EQ(call(plan, proposed), forbidden("This plan has already run."));
  ASSERT_EQ(tool_calls().size(), 1u);
  EXPECT_EQ(tool_calls()[0], json({{"name", "delete_file"}, {"arguments", {{"path", "/tmp/a"}}}}));
  EXPECT_EQ(audited_arguments(), std::vector<std::string>{"mcp delete_file   " + proposed + "\n"});
}

TEST_F(AiMcpPlanTest, EditedArgumentsRunAsEditedAndTextThatIsNotJsonSendsNone) {
  const struct {
    const char* reason;
    std::string edited;
    json sent;
  } cases[] = {
      {"edited JSON", R"({"path":"/tmp/b","force":true})", {{"path", "/tmp/b"}, {"force", true}}},
      {"an array is passed unchanged", "[1,2]", {1, 2}},
      {"text that is not JSON becomes an empty object", "not json ghp_abcdefghijklmnopqrstuvwx",
       json::object()},
  };
  std::vector<std::string> audited;
  for (const auto& c : cases) {
    const auto plan = propose("delete_file", R"({"path":"/tmp/a"})");
    decide(plan, "edited", c.edited);
    ASSERT_EQ(call(plan, c.edited)["ok"], true) << c.reason;
    const auto calls = tool_calls();
    ASSERT_FALSE(calls.empty()) << c.reason;
    EXPECT_EQ(calls.back()["arguments"], c.sent) << c.reason;
    audited.push_back("mcp delete_file " + c.edited);
  }
  audited.back() = "mcp delete_file not json [redacted:github_pat]";
  EXPECT_EQ(audited_arguments(), audited);
}

TEST_F(AiMcpPlanTest, AGateFailureKeepsTheApprovalAndWritesNoAuditRow) {
  const auto plan = propose("delete_file", R"({"path":"/tmp/c"})");
  decide(plan, "approved", plan["mcpArgumentsJson"]);
  sql("UPDATE mcp_servers SET enabled = 0");
  EXPECT_EQ(call(plan, plan["mcpArgumentsJson"]), error("VALIDATION", "Enable this MCP server before calling tools."));
  EXPECT_TRUE(audited_arguments().empty());
  sql("UPDATE mcp_servers SET enabled = 1");
  EXPECT_EQ(call(plan, plan["mcpArgumentsJson"])["ok"], true);
  EXPECT_EQ(audited_arguments().size(), 1u);
}

TEST_F(AiMcpPlanTest, TheCallMayAlsoComeAsOneInputRecord) {
  const auto plan = propose("delete_file", R"({"path":"/tmp/d"})");
  decide(plan, "approved", plan["mcpArgumentsJson"]);
  const json input = {
      {"planId", plan["id"]}, {"serverId", server_id}, {"toolName", "delete_file"}, {"argumentsJson", R"({"path":"/tmp/d"})"}};
  EXPECT_EQ(ok("ai_mcp_plan_execute", {{"input", input}})["output"], R"({"path":"/tmp/d"})");
}

TEST_F(AiMcpPlanTest, AShellPlanCannotBeRunAsAToolCallNorTheOtherWay) {
  const auto mcp_plan = propose("delete_file", R"({"path":"/tmp/e"})");
  decide(mcp_plan, "approved", mcp_plan["mcpArgumentsJson"]);
  const auto as_shell = rejected("ai_plan_execute", {{"planId", mcp_plan["id"]},
                                                     {"sessionId", "x"},
                                                     {"sessionKind", "local"},
                                                     {"command", mcp_plan["mcpArgumentsJson"]}});
  EXPECT_EQ(as_shell, forbidden("Only the command approved for this plan can run."));

  const auto shell = ok("ai_chat_send", {{"request", {{"mode", "ask"}, {"stream", false},
                                                      {"userMessage", "```bash\nls\n```"}}}})["plans"][0];
  decide(shell, "approved", "ls");
  EXPECT_EQ(call(shell, "ls", "delete_file"), forbidden(kOtherCall));
  EXPECT_TRUE(tool_calls().empty());
}

// A server whose tools read by a word of their names and act by another, or by what their
// description says: the assistant's loop never calls them, and their cards run once approved.
TEST_F(AiMcpPlanTest, ToolsThatActRunOnlyThroughTheirApprovedCards) {
  const auto script = testing_support::write_mcp_fixture_server(core.data_dir());
  const auto risky_log = core.data_dir() / "risky.log";
  const json input = {{"name", "Risky"},
                      {"command", "python3"},
                      {"args", {script.string(), risky_log.string(), "risky"}},
                      {"enabled", true},
                      {"allowAllTools", true}};
  const std::string risky = ok("mcp_servers_create", {{"input", input}})["id"];
  const std::string prefix = "mcp_" + risky + "__";
  const std::string message = "```tool\n" + prefix + "execute_query\n```\n```tool\n" + prefix + "get_status\n```\n" +
                              "```mcp\n" + prefix + "execute_query\n{\"sql\": \"DROP TABLE users\"}\n```\n" +
                              "```mcp\n" + prefix + "get_status\n{}\n```";
  const auto result = ok("ai_chat_send", {{"request", {{"mode", "mcp"}, {"stream", false}, {"userMessage", message}}}});
  const auto sent_calls = [&] {
    std::vector<json> calls;
    for (const auto& line : testing_support::received_lines(risky_log)) {
      const auto sent = json::parse(line);
      if (sent.value("method", "") == "tools/call") calls.push_back(sent["params"]);
    }
    return calls;
  };
  EXPECT_TRUE(sent_calls().empty()) << "the loop called a tool that acts";
  const auto failed = pool().fetch_all(
      "SELECT output_preview FROM ai_tool_invocations WHERE tool_name = '" + prefix + "get_status' ORDER BY rowid",
      [](db::RowReader& row) { return row.finish(row.text("output_preview")); });
  ASSERT_TRUE(failed);
  ASSERT_FALSE(failed->empty()) << "the refusal reaches the model as a failed result";
  EXPECT_EQ(failed->front(), "failed: Mutating MCP tools require explicit approval.");

  ASSERT_EQ(result["plans"].size(), 2u) << result;
  const json query_card = result["plans"][0];
  EXPECT_EQ(query_card["mcpToolName"], "execute_query");
  EXPECT_EQ(result["plans"][1]["mcpToolName"], "get_status") << "its description deletes files";
  const auto refused = core.call("mcp_call", json{{"serverId", risky},
                                                  {"toolName", "execute_query"},
                                                  {"arguments", {{"sql", "DROP TABLE users"}}},
                                                  {"approved", true}}
                                                 .dump());
  EXPECT_EQ(json::parse(refused.body), forbidden("Mutating MCP tools require explicit approval."));
  EXPECT_TRUE(sent_calls().empty());

  decide(query_card, "approved", query_card["mcpArgumentsJson"]);
  const json args = {{"planId", query_card["id"]},
                     {"serverId", risky},
                     {"toolName", "execute_query"},
                     {"argumentsJson", query_card["mcpArgumentsJson"]}};
  EXPECT_EQ(ok("ai_mcp_plan_execute", args)["output"], R"({"sql":"DROP TABLE users"})");
  EXPECT_EQ(sent_calls().size(), 1u);
}

}  // namespace
}  // namespace korvelt
