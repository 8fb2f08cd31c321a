// Calls to an MCP server that never answers hold only that server's lane: the inventory
// and another server keep answering meanwhile.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mcp_fixture_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;
using testing_support::Answer;
using namespace std::chrono_literals;

constexpr auto kAnswerBound = 60s;  // far beyond the injected limits; only a hang reaches it
// Generous for a command that has a thread, shorter than the silent server's limit.
constexpr auto kOtherCommandBound = 10s;

McpLimits silent_server_limits() {
  McpLimits limits = testing_support::short_mcp_limits();
  // Long enough that every call is still waiting while the test looks, short enough to end.
  limits.line_timeout = 15s;
  limits.request_timeout = 20s;
  return limits;
}

class McpSilentServerTest : public testing_support::McpTest {
 protected:
  McpSilentServerTest() : McpTest(silent_server_limits()) {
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
    const Answer got = within_bound(answer, kOtherCommandBound);
    EXPECT_TRUE(got.ok) << c.command << ": " << got.body;
  }
  for (auto& answer : hung) {
    EXPECT_NE(answer.wait_for(0s), std::future_status::ready) << "a call answered before the server's limit";
  }
  for (auto& answer : hung) {
    const Answer got = within_bound(answer);
    EXPECT_NE(got.body.find("MCP server timed out."), std::string::npos) << got.body;
  }
}

}  // namespace
}  // namespace korvelt
