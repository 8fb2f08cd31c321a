/*
 * Checks that MCP tools which change something are refused without a recorded approval, both
 * through the mcp_call command and in the tool loop of the AI chat. The constructor registers a
 * fixture server that allows all its tools, so approval is the only gate left to refuse them. The
 * fixture logs each request, and called_tools() reads from that log what was really run, so a tool
 * that ran in spite of a refusal would be seen. For the loop, a scripted provider plays the model
 * that asks for the tools.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "services/keyring/provider_secrets.h"
#include "tests/support/announcing_child.h"
#include "tests/support/mcp_fixture_server.h"
#include "tests/support/scripted_http_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;
using testing_support::ScriptedHttpServer;

// Tools of the "acting" fixture server that change something, under names or descriptions
// that a read word does not make safe, and tools that only read.
const std::vector<std::string> kActing = {
    "get_unlink",     "fetch_ban_user",    "mark_as_read",     "unsubscribe_list", "query",
    "archive_and_list", "ban_and_list_users", "read_inbox",    "get_notifications", "fetch_template",
    "get_withdraw",   "fetch_refund",      "read_shred",       "show_block_user",  "fetch_deactivate",
    "read_empty_trash", "view_detonate",   "get_chmod",        "list_rm",          "query_graphql"};
// The order counts: the tests call the tools in this order and compare the whole list with the
// log, so a tool that is skipped, repeated or moved fails them.
const std::vector<std::string> kReading = {"get_weather",    "list_directory", "read_file",     "read_text_file",
                                           "search_issues",  "describe_table", "show_status",   "list_users",
                                           "directory_tree", "get_file_info",  "read_multiple_files", "open_nodes"};

// Bases are constructed in the order they are declared. As the first base this server is already
// listening when the McpTest base is given its addresses, which a plain member of the test class
// would not be.
struct ProviderServer {
  ScriptedHttpServer provider;
};

// The acting server over HTTP on 127.0.0.1, started by the test; ready once it printed its port.
class HttpActingServer {
 public:
  // The launch is filled in field by field inside the initializer, because the child is started by
  // its own constructor and there is no later moment to set it up.
  HttpActingServer(const std::filesystem::path& script, const std::filesystem::path& log)
      : child_([&] {
          ChildLaunch launch;
          launch.program = "python3";
          launch.args = {script.string(), log.string(), "acting_http"};
          return launch;
        }()) {}

  // "http://127.0.0.1:PORT/mcp", or nothing when the server did not start in time.
  std::string url() {
    // A child that has printed no port after 60 seconds gives an empty string, so a test has to
    // check the result before it registers the server.
    const auto port = child_.line_after("", std::chrono::seconds(60));
    return port ? "http://127.0.0.1:" + *port + "/mcp" : "";
  }

 private:
  // Belongs to this object, so a test keeps the object until its last call to the server.
  testing_support::AnnouncingChild child_;
};

// The acting server through the core (over its standard streams unless a test registers
// it over HTTP), and every provider base on a scripted server.
class McpToolApprovalTest : private ProviderServer, public testing_support::McpTest {
 protected:
  McpToolApprovalTest()
      : McpTest(testing_support::short_mcp_limits(),
                ai::ProviderEndpoints{provider.url(), provider.url(), provider.url("/api/v1"), provider.url("/v1beta/models")}) {
    // The script comes first, since its path is among the arguments registered below.
    script = testing_support::write_mcp_fixture_server(core.data_dir());
    const json input = {{"name", "Acting"},
                        {"command", "python3"},
                        {"args", {script.string(), log.string(), "acting"}},
                        {"enabled", true},
                        {"allowAllTools", true}};
    server_id = ok("mcp_servers_create", {{"input", input}})["id"];
  }

  // The tools the server was asked to run, in order.
  std::vector<std::string> called_tools() {
    // The handshake and the requests for the tool list are in the log as well and are passed over,
    // so a server that was started but asked to run nothing gives an empty list.
    std::vector<std::string> names;
    for (const auto& line : testing_support::received_lines(log)) {
      const auto sent = json::parse(line);
      if (sent.value("method", "") == "tools/call") names.push_back(sent["params"]["name"]);
    }
    return names;
  }

  // The smallest chat completion the core can read: a single choice whose message comes from the
  // assistant.
  static std::string provider_answer(const std::string& content) {
    return json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump();
  }

  // The base that holds the provider is private, so the test bodies, which are classes derived
  // from this one, reach it only through here.
  ScriptedHttpServer& model() { return provider; }

  // Initialized after the bases and before the constructor body, so the data folder is known and
  // the path is ready for the server's arguments.
  std::filesystem::path log = core.data_dir() / "acting.log";
  std::filesystem::path script;
  std::string server_id;
};

TEST_F(McpToolApprovalTest, ToolsThatActWaitForApprovalThroughTheCallCommand) {
  // Code and message are both compared, so a tool refused for another reason, or one that failed
  // while running, does not pass for unapproved.
  const json unapproved = error("FORBIDDEN", "Mutating MCP tools require explicit approval.");
  for (const auto& tool : kActing) {
    const auto answer = core.call("mcp_call", json{{"serverId", server_id}, {"toolName", tool}}.dump());
    EXPECT_EQ(json::parse(answer.body), unapproved) << tool;
  }
  // Checked before the reading tools run, while the log can hold no call but a wrong one. The
  // server may have been started, since some tools are told apart only by the description it
  // announces.
  EXPECT_TRUE(called_tools().empty());
  for (const auto& tool : kReading) {
    const auto answer = core.call("mcp_call", json{{"serverId", server_id}, {"toolName", tool}}.dump());
    EXPECT_TRUE(answer.ok) << tool << ": " << answer.body;
  }
  EXPECT_EQ(called_tools(), kReading);
}

TEST_F(McpToolApprovalTest, ToolsThatActWaitForApprovalFromTheToolLoop) {
  // Writes to the same log as the server over standard streams, so called_tools() serves for both.
  HttpActingServer http(script, log);
  const std::string url = http.url();
  ASSERT_FALSE(url.empty()) << "the HTTP server did not start";
  const json input = {
      {"name", "Acting"}, {"transport", "http"}, {"url", url}, {"command", ""}, {"enabled", true}, {"allowAllTools", true}};
  // Replaces the id of the server from the constructor. That one stays registered, but the fences
  // below name only this one.
  server_id = ok("mcp_servers_create", {{"input", input}})["id"];
  ASSERT_TRUE(set_ai_provider_key(*secrets, "openai", "sk-test-key"));
  // The row may or may not exist already. This makes sure that it does without touching its
  // values, so the update that follows always finds a row to switch on.
  sql("INSERT OR IGNORE INTO ai_settings (id, updated_at) VALUES ('default', 0)");
  sql("UPDATE ai_settings SET enabled = 1 WHERE id = 'default'");
  std::string fences;
  // One fence is one request for a tool by its qualified name. The acting tools come first, so the
  // reading ones run only if a refusal does not end the loop.
  for (const auto& tool : kActing) fences += "```tool\nmcp_" + server_id + "__" + tool + "\n```\n";
  for (const auto& tool : kReading) fences += "```tool\nmcp_" + server_id + "__" + tool + "\n```\n";
  model().add(testing_support::http_answer(200, provider_answer("Let me look.\n" + fences)));
  // An answer without a fence ends the loop.
  model().add(testing_support::http_answer(200, provider_answer("Done.")));

  const json request = {{"mode", "mcp"}, {"provider", "openai"}, {"stream", false}, {"userMessage", "tidy up"}};
  const auto answer = core.call("ai_chat_send", json{{"request", request}}.dump());
  ASSERT_TRUE(answer.ok) << answer.body;
  EXPECT_EQ(called_tools(), kReading) << "the loop runs only the tools that read";
  const auto sent = model().requests();
  // All 32 fences are dealt with in one round: the first request brings them, the second carries
  // their results back.
  ASSERT_EQ(sent.size(), 2u);
  // The results are in the second message of the follow-up. A refused tool is reported to the
  // model there as failed, under its qualified name.
  const std::string follow_up = json::parse(sent[1].body)["messages"][1]["content"];
  EXPECT_NE(follow_up.find("[mcp_" + server_id + "__query]\nfailed: Mutating MCP tools require explicit approval."),
            std::string::npos)
      << "query reads by its name but its description runs statements";
}

}  // namespace
}  // namespace korvelt
