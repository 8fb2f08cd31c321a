/*
 * Checks that exiting ends MCP calls stuck in different places: one waiting for a server process,
 * one for an HTTP answer, and one writing to a pipe that nobody reads. Each call runs on its own
 * thread, and the test waits for signs that all three are stuck before it starts the exit. They
 * must then return soon with the closing error, the processes must go, and later calls must start
 * nothing. The signs come from files the fixture server writes and from Linux's /proc.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "services/lifecycle.h"
#include "services/mcp/mcp_tools.h"
#include "tests/support/mcp_fixture_server.h"
#include "tests/support/scripted_http_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The condition is tried before the clock is read, so one that already holds passes at once. The
// limit does not interrupt a condition that is slow itself.
bool holds_within(const std::function<bool()>& condition, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Used for a process that the test did not start itself and so cannot wait for. A zombie counts as
// gone, as it only awaits reaping.
bool gone_or_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The name in parentheses may contain a ')' too, so the last one is taken; the state letter
  // follows after one space.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Whether the standard input of the server that logs to `log` holds more than every short
// line put together: a long write to it has begun (and waits, once the pipe is full).
bool long_write_begun(const std::filesystem::path& log) {
  std::ifstream ready(log.string() + ".ready");
  pid_t pid = 0;
  // Until the server has written its pid, the answer is "not yet", and the caller asks again.
  if (!(ready >> pid)) return false;
  // Opening the /proc entry gives a second read end of the server's input pipe. Nothing is read
  // from it, so the server loses no data.
  const int pipe = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (pipe < 0) return false;
  int queued = 0;
  // FIONREAD gives the bytes waiting in the pipe. With the usual capacity of 65,536 the mark is
  // 32,768, which the megabyte call passes.
  const bool begun = ::ioctl(pipe, FIONREAD, &queued) == 0 && queued >= ::fcntl(pipe, F_GETPIPE_SZ) / 2;
  ::close(pipe);
  return begun;
}

class McpExitTest : public testing_support::McpTest {
 protected:
  McpExitTest() { script = testing_support::write_mcp_fixture_server(core.data_dir()); }

  // Registers a server and returns its id; the process starts only with a call, as the missing
  // ready file of "Late" shows at the end. The mode tells the script how to behave.
  std::string server(const std::string& name, const std::string& mode) {
    return ok("mcp_servers_create", {{"input", {{"name", name},
                                                {"command", "python3"},
                                                {"args", {script.string(), log(name).string(), mode}},
                                                {"enabled", true},
                                                {"allowAllTools", true}}}})["id"];
  }
  // The script's other files are named after this one, with ".ready" or ".grandchild" added.
  std::filesystem::path log(const std::string& name) const { return core.data_dir() / (name + ".log"); }
  bool received_initialize(const std::string& name) const {
    return !testing_support::received_lines(log(name)).empty();
  }

  std::filesystem::path script;
};

TEST_F(McpExitTest, ExitEndsHungCallsAtOnceAndTheirServersAndOpensNoMore) {
  // Limits of 20 s and more: an exit that waited for them would show.
  const std::string hung = server("Hung", "hang");
  const std::string deaf = server("Deaf", "deaf");
  // Needs a thread of its own because the call blocks. The future's destructor waits for it, so
  // the test cannot leave while the call still uses the core.
  auto listed = std::async(std::launch::async, [&] {
    return core.call("mcp_call", json{{"serverId", hung}, {"toolName", "get_status"}}.dump());
  });
  // An HTTP server that takes the tools/list request and never answers it.
  testing_support::ScriptedHttpServer http({testing_support::http_answer(200, R"({"result":null})"),
                                            testing_support::http_answer(202, ""), testing_support::stalled_answer()});
  const std::string web = ok("mcp_servers_create", {{"input", {{"name", "Web"}, {"transport", "http"},
                                                               {"url", http.url("/rpc")}, {"command", ""},
                                                               {"enabled", true}, {"allowAllTools", true}}}})["id"];
  auto posted = std::async(std::launch::async, [&] {
    return core.call("mcp_call", json{{"serverId", web}, {"toolName", "get_status"}}.dump());
  });
  // An approved call (as a plan runs it) whose megabyte of arguments the server never reads.
  auto written = std::async(std::launch::async, [&] {
    // 1 << 20 is 1,048,576 bytes, far more than a pipe usually holds, so the write stalls partway.
    return call_mcp_tool(bridge(), deaf, "echo",
                         korvelt::json::JsonValue(json{{"blob", std::string(1 << 20, 'b')}}), true);
  });
  ASSERT_TRUE(holds_within([&] { return received_initialize("Hung") && received_initialize("Deaf"); }, 120s))
      << "the servers never started";
  // The third request is the one left unanswered; the first two get the scripted replies.
  ASSERT_TRUE(holds_within([&] { return http.requests().size() == 3; }, 60s)) << "the list was never asked for";
  std::ifstream grandchild_file(log("Hung").string() + ".grandchild");
  pid_t grandchild = 0;
  ASSERT_TRUE(grandchild_file >> grandchild);
  ASSERT_TRUE(holds_within([&] { return long_write_begun(log("Deaf")); }, 60s)) << "the call never began its write";

  // Created before the exit, since commands are refused after it.
  const std::string late = server("Late", "normal");
  const auto exit_began = std::chrono::steady_clock::now();
  handle_exit(core.app());
  // 15 s is below the calls' own limits of 20 s and more, so a result in time means that the exit
  // ended the call, not its timeout.
  ASSERT_EQ(listed.wait_for(15s), std::future_status::ready) << "a hung call held the exit";
  ASSERT_EQ(written.wait_for(15s), std::future_status::ready) << "a stalled write held the exit";
  ASSERT_EQ(posted.wait_for(15s), std::future_status::ready) << "an unanswered POST held the exit";
  EXPECT_LT(std::chrono::steady_clock::now() - exit_began, 15s);
  const json closing = error("SETUP", "Korvelt Terminal is closing; the MCP session was ended.");
  EXPECT_EQ(json::parse(listed.get().body), closing);
  EXPECT_EQ(json::parse(posted.get().body), closing);
  auto write_result = written.get();
  ASSERT_FALSE(write_result);
  // This call bypasses the command layer and returns an error object, so only the message is
  // compared.
  EXPECT_EQ(write_result.error().message, closing["message"]);
  EXPECT_TRUE(holds_within([&] { return gone_or_zombie(grandchild); }, 30s)) << "what the server started went too";

  // Called directly, the MCP layer itself refuses with the session message. The same call as a
  // command is stopped earlier, with a message of its own.
  auto late_call = call_mcp_tool(bridge(), late, "get_status", korvelt::json::JsonValue(json::object()), true);
  ASSERT_FALSE(late_call);
  EXPECT_EQ(late_call.error().message, closing["message"]);
  EXPECT_EQ(json::parse(core.call("mcp_call", json{{"serverId", late}, {"toolName", "get_status"}}.dump()).body),
            error("SETUP", "Korvelt Terminal is closing; the command was not run."))
      << "a command after the exit began is not run";
  EXPECT_FALSE(std::filesystem::exists(log("Late").string() + ".ready")) << "no server starts after the exit";
}

}  // namespace
}  // namespace korvelt
