// Calls to an MCP server that never answers hold only that server's lane, and servers of
// one kind only their kind's share of the lanes: the inventory, local files, deploy
// profiles and other servers keep answering meanwhile.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "services/lifecycle.h"
#include "tests/support/mcp_fixture_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;
using testing_support::Answer;
using namespace std::chrono_literals;

constexpr auto kAnswerBound = 60s;  // only a command that never gets a thread reaches it

McpLimits silent_server_limits() {
  McpLimits limits = testing_support::short_mcp_limits();
  // Every call waits until the test ends it (by the program's exit).
  limits.line_timeout = 10min;
  limits.request_timeout = 10min;
  return limits;
}

class McpSilentServerTest : public testing_support::McpTest {
 protected:
  explicit McpSilentServerTest(unsigned worker_threads = 8) : McpTest(silent_server_limits(), {}, worker_threads) {
    script = testing_support::write_mcp_fixture_server(core.data_dir());
  }

  std::string server(const std::string& name, const std::string& mode) {
    return ok("mcp_servers_create",
              {{"input",
                {{"name", name},
                 {"command", "python3"},
                 {"args", {script.string(), (core.data_dir() / (name + ".log")).string(), mode}},
                 {"enabled", true},
                 {"allowAllTools", true}}}})["id"];
  }

  // The sessions a server has been asked to open (one per call).
  std::size_t initializes_received(const std::string& name) {
    std::size_t count = 0;
    for (const auto& line : testing_support::received_lines(core.data_dir() / (name + ".log"))) {
      count += json::parse(line, nullptr, false).value("method", "") == "initialize" ? 1 : 0;
    }
    return count;
  }

  static Answer within_bound(std::future<Answer>& answer, std::chrono::seconds bound = kAnswerBound) {
    if (answer.wait_for(bound) != std::future_status::ready) return Answer{true, false, "(no answer)"};
    return answer.get();
  }

  std::filesystem::path script;
};

TEST_F(McpSilentServerTest, EightCallsToASilentServerLeaveOtherCommandsAnswering) {
  const std::string silent = server("Silent", "hang");
  const std::string fine = server("Fine", "normal");
  std::vector<std::future<Answer>> hung;
  for (int i = 0; i < 8; ++i) {
    hung.push_back(core.start_call("mcp_call", json{{"serverId", silent}, {"toolName", "get_status"}}.dump()));
  }
  for (int i = 0; i < 3000 && initializes_received("Silent") < hung.size(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(initializes_received("Silent"), hung.size()) << "every call reached the server";

  // As many hung calls as the command pool has workers.
  struct Case {
    const char* command;
    json args;
  };
  const Case others[] = {
      {"hosts_list", json::object()},
      {"mcp_servers_list", json::object()},
      {"mcp_call", {{"serverId", fine}, {"toolName", "get_status"}}},
      {"mcp_servers_test", {{"id", fine}}},
  };
  for (const auto& c : others) {
    auto answer = core.start_call(c.command, c.args.dump());
    const Answer got = within_bound(answer);
    EXPECT_TRUE(got.ok) << c.command << ": " << got.body;
  }
  for (auto& answer : hung) {
    EXPECT_NE(answer.wait_for(0s), std::future_status::ready) << "a call answered before the server's limit";
  }
  handle_exit(core.app());
  const json closing = error("SETUP", "Korvelt Terminal is closing; the MCP session was ended.");
  for (auto& answer : hung) {
    const Answer got = within_bound(answer);
    EXPECT_EQ(json::parse(got.body, nullptr, false), closing) << got.body;
  }
}

// Two threads per lane: one kind of peer holds four threads at most, all peers sixteen.
class McpTricklingServersTest : public McpSilentServerTest {
 protected:
  McpTricklingServersTest() : McpSilentServerTest(2) {}
};

TEST_F(McpTricklingServersTest, ServersThatTrickleProgressHoldOnlyTheShareOfTheirKind) {
  // Eight servers that send progress and never answer, two calls each: enough to take
  // every thread of every lane of peers, were their kind not held to its share.
  std::vector<std::string> names;
  std::vector<std::future<Answer>> trickling;
  for (int i = 0; i < 8; ++i) {
    names.push_back("Trickle " + std::to_string(i));
    const std::string id = server(names.back(), "chatty");
    for (int call = 0; call < 2; ++call) {
      trickling.push_back(core.start_call("mcp_call", json{{"serverId", id}, {"toolName", "get_status"}}.dump()));
    }
  }
  const auto sessions = [&] {
    std::size_t count = 0;
    for (const auto& name : names) count += initializes_received(name);
    return count;
  };
  for (int i = 0; i < 3000 && sessions() < 4; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(sessions(), 4u) << "the calls that have a thread reached their servers";

  const std::filesystem::path folder = core.data_dir() / "listed";
  std::filesystem::create_directories(folder / "inside");
  struct Case {
    const char* command;
    json args;
    bool ok;
  };
  const Case others[] = {
      {"files_list", {{"endpoint", {{"protocol", "local"}, {"path", folder.string()}}}}, true},
      {"deploy_profiles_list", json::object(), true},
      // Another kind of peer still gets a thread (the port refuses at once).
      {"files_list",
       {{"endpoint",
         {{"protocol", "ftp"}, {"path", "/"}, {"address", "127.0.0.1"}, {"port", 1}, {"username", "ann"},
          {"password", "pw"}}}},
       false},
  };
  for (const auto& c : others) {
    auto answer = core.start_call(c.command, c.args.dump());
    ASSERT_EQ(answer.wait_for(kAnswerBound), std::future_status::ready) << c.command << " waited behind the servers";
    EXPECT_EQ(answer.get().ok, c.ok) << c.command;
  }
  EXPECT_EQ(sessions(), 4u) << "one kind of peer took more than its share";
  for (auto& answer : trickling) EXPECT_NE(answer.wait_for(0s), std::future_status::ready);
  handle_exit(core.app());
  for (auto& answer : trickling) EXPECT_EQ(within_bound(answer).ok, false);
}

}  // namespace
}  // namespace korvelt
