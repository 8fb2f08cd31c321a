/*
 * Covers the MCP commands as a caller sees them: listing and testing servers, the gates a tool
 * call has to pass, the text made of an answer, and the limits. Servers are registered through
 * mcp_servers_create, mostly with the python3 fixture behind them and once with a scripted HTTP
 * server. call() goes through the mcp_call command, approved_call() goes straight to the bridge
 * with the approval given, and comparing the two shows what approval changes. The logs of the
 * fixture prove which servers were started and what they were asked.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "services/mcp/mcp_limits.h"
#include "services/mcp/mcp_tools.h"
#include "tests/support/mcp_fixture_server.h"
#include "tests/support/scripted_http_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;
using testing_support::http_answer;

class McpToolsTest : public testing_support::McpTest {
 protected:
  McpToolsTest() { script = testing_support::write_mcp_fixture_server(core.data_dir()); }

  // The log is named after the server, so servers within one test need different names. `change`
  // is merged over the defaults: a member in it replaces the default whole, and a null removes it.
  std::string stdio_server(const std::string& name, const std::string& mode, const json& change = json::object()) {
    json input = {{"name", name},
                  {"command", "python3"},
                  {"args", {script.string(), (core.data_dir() / (name + ".log")).string(), mode}},
                  {"enabled", true},
                  {"allowAllTools", true}};
    input.merge_patch(change);
    return ok("mcp_servers_create", {{"input", input}})["id"];
  }
  // Returns the body of a success and of a failure alike, so both can be compared as JSON. `extra`
  // follows the rules of a merge patch: a null takes the member out, so a null for "approved" or
  // "arguments" sends the request without it.
  json call(const std::string& server_id, const std::string& tool, const json& extra = json::object()) {
    json args = {{"serverId", server_id}, {"toolName", tool}};
    args.merge_patch(extra);
    return json::parse(core.call("mcp_call", args.dump()).body);
  }
  // A call the user approved, as an approved plan makes it: only through the bridge.
  json approved_call(const std::string& server_id, const std::string& tool, const json& arguments = json::object()) {
    // The last argument is the approval. A failure is put into the same JSON form as a refused
    // command, so one expected value fits either way of calling.
    auto called = call_mcp_tool(bridge(), server_id, tool, korvelt::json::JsonValue(arguments), true);
    if (!called) return error(called.error().code, called.error().message);
    return {{"ok", called->ok}, {"output", called->output}, {"redacted", called->redacted}};
  }
  std::vector<std::string> qualified_names() {
    // Keeps the order of the command, which lets tests look at the first name.
    std::vector<std::string> out;
    for (const auto& tool : ok("mcp_tools_list")) out.push_back(tool["qualifiedName"]);
    return out;
  }

  std::filesystem::path script;
};

TEST_F(McpToolsTest, AStdioServerListsItsToolsWithTheirRiskAndIsTested) {
  // One name on the allow-list out of the three tools the server announces. The test command shows
  // them all and marks which are allowed, while mcp_tools_list further down gives only the allowed
  // one.
  const std::string id = stdio_server("Files", "normal", {{"allowAllTools", false}, {"allowedTools", {"get_status"}}});
  const json tested = ok("mcp_servers_test", {{"id", id}});
  EXPECT_EQ(tested["ok"], true);
  EXPECT_TRUE(tested["error"].is_null());
  ASSERT_EQ(tested["tools"].size(), 3u) << tested;
  EXPECT_EQ(tested["tools"][0], json({{"serverId", id}, {"serverName", "Files"}, {"name", "get_status"},
                                      {"qualifiedName", "mcp_" + id + "__get_status"},
                                      {"description", "Shows the status"}, {"riskClass", "read"},
                                      {"requiresApproval", false}, {"allowed", true}}));
  EXPECT_EQ(tested["tools"][1]["riskClass"], "mutate");
  EXPECT_EQ(tested["tools"][1]["allowed"], false) << "delete_file is not on the allow-list";
  EXPECT_EQ(tested["tools"][2]["qualifiedName"], "mcp_" + id + "__") << "an empty name is kept";
  // A name without a word to judge by is not taken for a read tool.
  EXPECT_EQ(tested["tools"][2]["riskClass"], "external_network");
  // Testing a server is what stores the time of the last connection.
  EXPECT_TRUE(ok("mcp_servers_list")[0]["lastConnectedAt"].is_number_integer());

  EXPECT_EQ(qualified_names(), std::vector<std::string>{"mcp_" + id + "__get_status"});
  ok("mcp_servers_update", {{"id", id}, {"input", {{"name", "Files"}, {"command", "python3"}, {"enabled", false}}}});
  EXPECT_EQ(ok("mcp_tools_list"), json::array()) << "a disabled server is not contacted";
}

TEST_F(McpToolsTest, AFailingServerCostsOnlyItsOwnToolsAndItsTestIsRecorded) {
  // The server lists are in order of name, not of creation. The letters put the broken server
  // first, so the good one's tools are listed only if a failure does not end the round.
  const std::string good = stdio_server("B good", "normal");
  const std::string bad = stdio_server("A bad", "init_error");
  const std::string missing = stdio_server("C missing", "normal", {{"command", "korvelt-no-such-server"}});
  const auto names = qualified_names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0].starts_with("mcp_" + good));
  // Entry 0 is "A bad", which has just failed while its tools were being listed. Its error is
  // stored only by the test command below.
  EXPECT_TRUE(ok("mcp_servers_list")[0]["lastError"].is_null()) << "listing stores nothing";

  const json failed = ok("mcp_servers_test", {{"id", bad}});
  EXPECT_EQ(failed, json({{"ok", false}, {"tools", json::array()}, {"error", "Unsupported client"}}));
  // A server that cannot even be started is still a successful command, with the reason inside its
  // result. Only an unknown id rejects the command itself.
  const json not_started = ok("mcp_servers_test", {{"id", missing}});
  EXPECT_EQ(not_started["error"], "Could not start MCP server: No such file or directory");
  const json listed = ok("mcp_servers_list");
  EXPECT_EQ(listed[0]["lastError"], "Unsupported client");
  EXPECT_TRUE(listed[0]["lastConnectedAt"].is_null());
  EXPECT_EQ(rejected("mcp_servers_test", {{"id", "mcp-none"}}), error("NOT_FOUND", "MCP server was not found."));
}

TEST_F(McpToolsTest, CallsPassTheGatesBeforeAnyServerIsStarted) {
  const std::string open = stdio_server("Open", "normal");
  const std::string listed = stdio_server("Listed", "normal", {{"allowAllTools", false}, {"allowedTools", {"read_file", "delete_file"}}});
  const std::string off = stdio_server("Off", "normal", {{"enabled", false}});
  // Blocks one tool by its bare name and one by its qualified name, to show that either form
  // works. "Open" allows all its tools, so nothing but this policy can refuse these two with its
  // message.
  sql("UPDATE enterprise_org SET blocked_tools_json = '[\"drop_table\", \"mcp_" + open + "__wipe\"]'");
  const auto refused = [](const char* message) { return error("VALIDATION", message); };
  const json unapproved = error("FORBIDDEN", "Mutating MCP tools require explicit approval.");
  struct Case {
    const char* why;
    std::string server;
    std::string tool;
    json extra;
    json expected;
  };
  // Each case fails at one gate and names it by its message. "Read_File" differs from the listed
  // "read_file" only in case and is turned away by the allow-list, before approval is looked at.
  // The cases with approved set to true show that a caller's own word opens neither this gate nor
  // the next.
  const std::vector<Case> cases = {
      {"a disabled server, even approved", off, "get_status", {{"approved", true}},
       refused("Enable this MCP server before calling tools.")},
      {"case counts on the allow-list", listed, "Read_File", {{"approved", true}},
       refused("Tool is not allow-listed for this MCP server.")},
      {"the qualified name is not the tool's name", listed, "mcp_" + listed + "__read_file", {{"approved", true}},
       refused("Tool is not allow-listed for this MCP server.")},
      {"no trimming", listed, "read_file ", {{"approved", true}}, refused("Tool is not allow-listed for this MCP server.")},
      {"a mutating tool without approval", listed, "delete_file", json::object(), unapproved},
      {"approved false is no approval", listed, "delete_file", {{"approved", false}}, unapproved},
      {"the caller's approval is no recorded approval", listed, "delete_file", {{"approved", true}}, unapproved},
      {"an unknown verb needs approval too", open, "send_email", {{"approved", nullptr}}, unapproved},
      {"a mutating word wins over a read word", open, "get_and_delete", json::object(), unapproved},
      {"a read word beside a word of action", open, "execute_query", {{"approved", true}}, unapproved},
      {"blocked by the organization, approved or not", open, "drop_table", {{"approved", true}},
       refused("Organization policy blocks the MCP tool 'drop_table'.")},
      {"blocked by its qualified name", open, "wipe", {{"approved", true}},
       refused("Organization policy blocks the MCP tool 'wipe'.")},
      {"the server id is used untrimmed", open + " ", "get_status", json::object(),
       error("NOT_FOUND", "MCP server was not found.")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.server, c.tool, c.extra), c.expected) << c.why;
  // The fixture logs what it receives, so a missing log means that the server was never spoken to.
  // This has to come before the successful calls below, which create these files.
  for (const char* name : {"Open", "Listed", "Off"}) {
    EXPECT_FALSE(std::filesystem::exists(core.data_dir() / (std::string(name) + ".log"))) << name << " was started";
  }

  // The fixture's tools answer with their arguments as text, so the output also shows what reached
  // the server.
  EXPECT_EQ(approved_call(listed, "delete_file", {{"path", "/tmp/x"}}),
            json({{"ok", true}, {"output", R"({"path":"/tmp/x"})"}, {"redacted", false}}));
  EXPECT_EQ(call(open, "get_status")["output"], "{}") << "a read tool needs no approval; absent arguments are {}";
  EXPECT_EQ(call(open, "get_status", {{"arguments", nullptr}})["output"], "{}");
  // Arguments need not be an object: an array is handed on as it is.
  EXPECT_EQ(call(open, "get_status", {{"arguments", {1, 2}}})["output"], "[1,2]");
}

TEST_F(McpToolsTest, AnswersBecomeRedactedTextAndErrorsRejectTheCall) {
  const std::string id = stdio_server("S", "normal");
  // The items are joined by newlines: the text "a", then the image without a text, printed with
  // its keys in order, then the text "b".
  EXPECT_EQ(approved_call(id, "pieces")["output"],
            "a\n{\"data\":\"AA==\",\"mimeType\":\"image/png\",\"type\":\"image\"}\nb")
      << "an item without text is its compact JSON; the error flag is not read";
  // An error reply of the server becomes a failed call with the server's own message, not an
  // output.
  EXPECT_EQ(approved_call(id, "fail"), error("SETUP", "disk on fire"));

  // Has the form of an API key, the prefix and 40 characters. The tool echoes it, so the output
  // would contain it unless it had been redacted.
  const std::string key = "sk-" + std::string(40, 'a');
  const json secret = approved_call(id, "get_echo", {{"token", key}});
  EXPECT_EQ(secret["redacted"], true) << secret;
  EXPECT_EQ(secret["output"].get<std::string>().find(key), std::string::npos) << secret;

  struct Case {
    json result;
    std::string text;
  };
  // Without a filled content array the whole result is printed as compact JSON, be it an object or
  // a bare string. In the last case the number 5 is not a text, so that item is printed as JSON,
  // followed by a newline and the plain "x".
  const std::vector<Case> flattened = {
      {{{"content", json::array()}, {"b", 1}}, R"({"b":1,"content":[]})"},
      {{{"content", "text"}}, R"({"content":"text"})"},
      {"bare", R"("bare")"},
      {{{"content", {{{"text", 5}}, {{"text", "x"}}}}}, "{\"text\":5}\nx"},
  };
  for (const auto& c : flattened) EXPECT_EQ(flatten_mcp_tool_content(c.result), c.text) << c.result;
}

TEST_F(McpToolsTest, ToolsAreJudgedByTheirNameAndTheirAnnouncedDescriptionAlike) {
  const std::string id = stdio_server("Risky", "risky");
  const json tested = ok("mcp_servers_test", {{"id", id}});
  ASSERT_EQ(tested["tools"].size(), 3u) << tested;
  // Pairs of name and verdict, compared as a whole so that a failure prints all three. Only
  // list_files is harmless in both its name and its description.
  std::vector<std::pair<std::string, bool>> verdicts;
  for (const auto& tool : tested["tools"]) verdicts.emplace_back(tool["name"], tool["requiresApproval"]);
  EXPECT_EQ(verdicts, (std::vector<std::pair<std::string, bool>>{
                          {"execute_query", true}, {"get_status", true}, {"list_files", false}}));

  const auto log = core.data_dir() / "Risky.log";
  // The test command above has already started this server and filled the log. It is removed so
  // that its return shows a new start.
  std::filesystem::remove(log);
  const json unapproved = error("FORBIDDEN", "Mutating MCP tools require explicit approval.");
  EXPECT_EQ(call(id, "execute_query", {{"approved", true}, {"arguments", {{"sql", "DROP TABLE users"}}}}), unapproved);
  EXPECT_FALSE(std::filesystem::exists(log)) << "refused by its name before the server starts";
  // The name passes as a read, so the server is started and asked for its tools, and the
  // description it announces then refuses the call.
  EXPECT_EQ(call(id, "get_status", {{"approved", true}}), unapproved) << "its description deletes files";
  EXPECT_EQ(call(id, "list_files")["output"], "{}");
  std::vector<std::string> methods;
  for (const auto& line : testing_support::received_lines(log)) methods.push_back(json::parse(line).value("method", ""));
  // Starting the server and asking for its list are allowed for a refused call. What must not be
  // sent is the call itself.
  EXPECT_EQ(std::ranges::count(methods, "tools/call"), 1) << "only list_files was called";

  EXPECT_EQ(approved_call(id, "get_status")["ok"], true) << "an approved plan may call it";
}

TEST_F(McpToolsTest, ToolsTheOrganizationBlocksAreListedAsNotAllowed) {
  const std::string id = stdio_server("Files", "normal");
  // The server allows all its tools, so the organization's block is seen to win over the server's
  // own setting.
  sql("UPDATE enterprise_org SET blocked_tools_json = '[\"mcp_" + id + "__delete_file\"]'");
  const json tested = ok("mcp_servers_test", {{"id", id}});
  ASSERT_EQ(tested["tools"].size(), 3u) << tested;
  EXPECT_EQ(tested["tools"][0]["allowed"], true);
  EXPECT_EQ(tested["tools"][1]["name"], "delete_file");
  EXPECT_EQ(tested["tools"][1]["allowed"], false);
  const auto names = qualified_names();
  EXPECT_EQ(std::ranges::count(names, "mcp_" + id + "__delete_file"), 0) << "only allowed tools are listed";
  // What remains is get_status and the tool with the empty name.
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(McpToolsTest, AnHttpServerListsAndCallsThroughTheCommands) {
  testing_support::ScriptedHttpServer http;
  // The two answers a new session takes: the result of initialize, then an empty 202 for the
  // notification. The scripted server gives its answers in the order they were added, so they have
  // to be queued in the order of the requests.
  const auto handshake = [&] {
    http.add(http_answer(200, R"({"result":{"protocolVersion":"2024-11-05"}})"));
    http.add(http_answer(202, ""));
  };
  handshake();
  // Two tools are announced but only search_docs is on the allow-list, so one is listed.
  http.add(http_answer(200, R"({"result":{"tools":[{"name":"search_docs","description":"Finds pages"},{"name":"push"}]}})"));
  handshake();
  // Unapproved, the call asks what the tool announces before it calls it.
  http.add(http_answer(200, R"({"result":{"tools":[{"name":"search_docs","description":"Finds pages"}]}})"));
  http.add(http_answer(200, R"({"result":{"content":[{"type":"text","text":"found 3"}]}})"));
  const std::string id = ok("mcp_servers_create", {{"input", {{"name", "Web"}, {"transport", "sse"}, {"url", http.url("/rpc")},
                                                              {"command", ""}, {"enabled", true},
                                                              {"allowedTools", {"search_docs"}}}}})["id"];
  const json tools = ok("mcp_tools_list");
  ASSERT_EQ(tools.size(), 1u) << tools;
  EXPECT_EQ(tools[0]["name"], "search_docs");
  EXPECT_EQ(call(id, "search_docs", {{"arguments", {{"q", "ssh"}}}}),
            json({{"ok", true}, {"output", "found 3"}, {"redacted", false}}));
  const auto requests = http.requests();
  // Listing takes three requests, the handshake and tools/list. The call opens a session of its
  // own and takes four, with tools/list ahead of tools/call. That makes seven, and the last two
  // are at index 5 and 6.
  ASSERT_EQ(requests.size(), 7u);
  // The ids begin again with each session: 1 for initialize, none for the notification, 2 for the
  // list and 3 for the call.
  EXPECT_EQ(requests[5].body, R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");
  EXPECT_EQ(requests[6].body, R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"q":"ssh"},"name":"search_docs"}})");
}

// Limits short enough to wait out, long enough for python3 to start on a busy machine.
McpLimits quick_list_limits() {
  // The line limit is the shorter one, so a server that falls silent is given up after 5 seconds,
  // before the request as a whole runs out at 10.
  McpLimits limits = testing_support::short_mcp_limits();
  limits.line_timeout = std::chrono::seconds(5);
  limits.request_timeout = std::chrono::seconds(10);
  return limits;
}

// A class of its own, because the limits are registered in the constructor of McpTest before the
// app is set up, and a test body would come too late to change them.
class McpQuietServerTest : public testing_support::McpTest {
 protected:
  McpQuietServerTest() : McpTest(quick_list_limits()) {}
};

TEST_F(McpQuietServerTest, AServerThatNeverListsItsToolsEndsTheCallAtItsLimitWhileOthersAnswer) {
  const auto script = testing_support::write_mcp_fixture_server(core.data_dir());
  const auto log = core.data_dir() / "mute.log";
  const std::string id = ok("mcp_servers_create", {{"input", {{"name", "Mute"},
                                                              {"command", "python3"},
                                                              {"args", {script.string(), log.string(), "mute_list"}},
                                                              {"enabled", true},
                                                              {"allowAllTools", true}}}})["id"];
  // The log is the only sign that the call has got past the handshake and is now waiting for the
  // list.
  const auto asked_for_list = [&] {
    for (const auto& line : testing_support::received_lines(log)) {
      if (json::parse(line).value("method", "") == "tools/list") return true;
    }
    return false;
  };
  // The command blocks until the server answers or the limit is reached, so it needs a thread of
  // its own for the test to look on meanwhile. The future waits for that thread when it is
  // destroyed, so the core outlives the call even if an ASSERT leaves the test early.
  const auto call = [&] {
    return std::async(std::launch::async, [&] {
      return core.call("mcp_call", json{{"serverId", id}, {"toolName", "get_status"}}.dump());
    });
  };
  // A python3 that takes longer to start than the line limit fails the handshake before the
  // list is asked for: that call never reached the case, so it is made again.
  auto pending = call();
  // Shared by all the attempts, not given to each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int attempt = 1;; ++attempt) {
    // Waits until the list is asked for, the time is up, or the call has ended without asking. The
    // wait on the future is also the pause of 20 ms between two looks at the log.
    while (!asked_for_list() && std::chrono::steady_clock::now() < deadline &&
           pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    // Three attempts at most. The ASSERT below then tells a case that was never reached from one
    // that failed.
    if (asked_for_list() || attempt == 3) break;
    // Nothing a failed attempt left behind may count for the next one. Replacing the future also
    // waits for the old call if it is still running.
    std::filesystem::remove(log);
    pending = call();
  }
  ASSERT_TRUE(asked_for_list()) << "the server was never asked for its tools";
  const auto asked_at = std::chrono::steady_clock::now();
  EXPECT_EQ(ok("mcp_servers_list").size(), 1u) << "another command answers meanwhile";
  // Only a quick listing proves anything. Within 2.5 s, half the line limit, the call must still
  // be waiting, while on a slow machine it may rightly have ended by now.
  if (std::chrono::steady_clock::now() - asked_at < quick_list_limits().line_timeout / 2) {
    // A wait of zero seconds only asks for the state.
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "before the call's limit";
  }
  const auto answer = pending.get();
  EXPECT_EQ(json::parse(answer.body), error("SETUP", "MCP server timed out."));
  // Without the list there is no description to judge the tool by, so the call must end in the
  // timeout and not go ahead on the name alone, though get_status reads like a harmless one.
  for (const auto& line : testing_support::received_lines(log)) {
    EXPECT_NE(json::parse(line).value("method", ""), "tools/call") << "the tool was called unjudged";
  }
}

}  // namespace
}  // namespace korvelt
