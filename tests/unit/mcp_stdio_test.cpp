/*
 * Runs MCP sessions over the standard streams of a real python3 child and checks the bytes sent,
 * the errors reported and the fate of the process. server() describes a child in one fixture mode,
 * connect() starts it under chosen limits, and the test then does the handshake or sends raw
 * requests. The child logs the lines it receives in the data folder, and files beside that log
 * tell when it is up. A session must be closed or destroyed before its process can be expected to
 * be gone.
 */
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/keyring/provider_secrets.h"
#include "services/mcp/mcp_wire.h"
#include "services/mcp/transport.h"
#include "tests/support/mcp_fixture_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The keys stand in alphabetical order because nlohmann::json keeps object members sorted, so the
// text is the same on every run. A member added to the parameters has to appear here in its sorted
// place.
constexpr const char* kInitializeLine =
    R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"korvelt-terminal","version":"1.1.0"},"protocolVersion":"2024-11-05"}})";
// A notification carries no id, so it uses up none: the request after it has id 2.
constexpr const char* kInitializedLine = R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})";

// 'R', 'S', ... from /proc; '-' once the process is gone (reaped).
char process_state(pid_t pid) {
  // The line reads "pid (name) state ...", and the name may itself hold spaces and brackets, so
  // the search is for the last ')'. In "42 (python3) S 1" that is at index 11, and the state is
  // two further on, at 13.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return '-';
  const auto close = text.rfind(')');
  // A line cut short gives '-' too, instead of a read past its end.
  return close == std::string::npos || close + 2 >= text.size() ? '-' : text[close + 2];
}

// `states` is a set of letters of which one is enough: "-Z" accepts a process that is gone or a
// zombie. The state is looked at before the clock, so a change during the last sleep still counts.
bool becomes(pid_t pid, const std::string& states, std::chrono::milliseconds within = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (states.find(process_state(pid)) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Tells only that the file exists, not that its writer has finished with it.
bool appears(const std::filesystem::path& file, std::chrono::milliseconds within = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class McpStdioTest : public testing_support::McpTest {
 protected:
  // Runs after the base class has set up the core, so the data folder is there to take the script.
  McpStdioTest() { script = testing_support::write_mcp_fixture_server(core.data_dir()); }

  // The mode picks the behaviour of the child. The id matters as well: it is the one under which
  // the environment test stores its secret.
  McpServer server(const std::string& mode) {
    McpServer s;
    s.id = "mcp-test";
    s.name = "Fixture";
    s.transport = "stdio";
    s.command = "python3";
    s.args = {script.string(), log().string(), mode};
    return s;
  }
  std::filesystem::path log() const { return core.data_dir() / "received.log"; }
  // The server is running and reading: its start-up is kept out of the limits under test.
  bool server_ready() const { return appears(log().string() + ".ready", 120s); }

  // Takes the services the bridge would use and replaces only the limits and the receiver of
  // standard error. It starts the child but sends nothing, so the first request of a test gets id
  // 1 and tests that need the handshake call mcp_initialize themselves.
  McpTransport connect(const McpServer& s, McpLimits limits = testing_support::short_mcp_limits(),
                       std::function<void(std::string_view)> server_stderr = {}) {
    McpSessionServices services = bridge().services();
    services.limits = limits;
    services.server_stderr = std::move(server_stderr);
    auto session = connect_mcp_transport(s, services);
    // An ASSERT needs a function that returns void, so a failed start is thrown and GoogleTest
    // reports it as a failure of the test.
    if (!session) throw std::runtime_error(session.error().message);
    return std::move(*session);
  }

  std::filesystem::path script;
};

TEST_F(McpStdioTest, TheHandshakeIsByteExactAndIdsCountFromOne) {
  auto session = connect(server("normal"));
  // Read now, because the session is moved into the close below and the process is checked after
  // that.
  const pid_t pid = session.stdio()->pid();
  ASSERT_TRUE(mcp_initialize(session));
  auto tools = list_tools(session);
  ASSERT_TRUE(tools) << tools.error().message;
  close_mcp_transport(std::move(session));
  EXPECT_EQ(process_state(pid), '-') << "closed means killed and reaped, no zombie";

  const auto lines = testing_support::received_lines(log());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kInitializeLine);
  EXPECT_EQ(lines[1], kInitializedLine);
  EXPECT_EQ(lines[2], R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");

  // Items without a string name are dropped; an empty name is a name.
  ASSERT_EQ(tools->size(), 3u);
  // The tools keep the order in which the server listed them, so they can be checked by position.
  EXPECT_EQ((*tools)[0].name, "get_status");
  EXPECT_EQ((*tools)[0].description, "Shows the status");
  EXPECT_EQ((*tools)[1].description, std::nullopt);
  EXPECT_EQ((*tools)[2].name, "");
  EXPECT_EQ((*tools)[2].description, std::nullopt) << "a description that is not a string is none";
}

TEST_F(McpStdioTest, OnlyTheLineThatAnswersTheRequestIsTaken) {
  // Before each answer: a blank line, a notification, a request of the server's own, and
  // replies to another id, to the text id "1" and to -1; the answer ends in CR LF.
  auto session = connect(server("noisy"));
  // There is no handshake here, so this ping has id 1, the very number that the decoy replies
  // imitate as text and as a negative. A default JsonValue is sent as null params.
  auto first = session.request("ping", korvelt::json::JsonValue());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->get(), json({{"seen", 1}}));
  auto second = session.request("ping", korvelt::json::JsonValue(json::array({1, "two"})));
  ASSERT_TRUE(second) << second.error().message;
  // The two answers differ, so a late copy of the first one taken for the second would show up as
  // 1.
  EXPECT_EQ(second->get(), json({{"seen", 2}}));
  close_mcp_transport(std::move(session));
  const auto lines = testing_support::received_lines(log());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","method":"ping","params":null})");
  EXPECT_EQ(lines[1], R"({"id":2,"jsonrpc":"2.0","method":"ping","params":[1,"two"]})");
}

TEST_F(McpStdioTest, FailuresOfTheServerAreReportedAndItsChildIsReaped) {
  // Only the hung server waits out its limit, and only once it is up; the others get
  // time to start on a busy machine.
  struct Case {
    const char* mode;
    std::string message_start;
    std::chrono::milliseconds line_timeout = 20s;
  };
  const std::vector<Case> cases = {
      {"garbage", "MCP JSON parse failed: "},
      {"long", "MCP read failed: a line of output is longer than 65536 bytes"},
      {"init_error", "Unsupported client"},
      {"hang", "MCP server timed out.", 1s},
  };
  const std::filesystem::path grandchild_path = log().string() + ".grandchild";
  for (const auto& c : cases) {
    McpLimits limits = testing_support::short_mcp_limits();
    limits.line_timeout = c.line_timeout;
    // The request limit must not run out before the line limit. For "hang" it stays at 30 s
    // against a line limit of 1 s, so the silence of the server is what ends the request.
    limits.request_timeout = std::max(limits.request_timeout, c.line_timeout);
    // Starts the log afresh, so the count of received lines below covers this mode alone. In the
    // first round there is no file, which remove() does not treat as an error.
    std::filesystem::remove(log());
    // The optional lets the session be destroyed in the middle of the loop body, ahead of the
    // check on its process.
    std::optional<McpTransport> session = connect(server(c.mode), limits);
    const pid_t pid = session->stdio()->pid();
    // Compared as a string_view, since == on two const char pointers would compare addresses.
    if (std::string_view(c.mode) == "hang") {
      ASSERT_TRUE(appears(grandchild_path)) << "the hung server never started";
    }
    auto done = mcp_initialize(*session);
    ASSERT_FALSE(done) << c.mode;
    EXPECT_STREQ(done.error().code, "SETUP") << c.mode;
    EXPECT_TRUE(done.error().message.starts_with(c.message_start)) << c.mode << ": " << done.error().message;
    // The one line is the initialize request; an initialized notification sent in spite of the
    // error would make it two.
    EXPECT_EQ(testing_support::received_lines(log()).size(), 1u) << c.mode << ": no notification after a failure";
    session.reset();  // what every caller does with a failed session
    EXPECT_EQ(process_state(pid), '-') << c.mode;
  }
  // The hung server's own child was in its process group, so it went too.
  std::ifstream grandchild_file(grandchild_path);
  pid_t grandchild = 0;
  ASSERT_TRUE(grandchild_file >> grandchild);
  // Its parent is dead, so whichever process adopts it has to reap it, and that may take a while.
  // A zombie is therefore as good as gone, and the state is polled instead of read once.
  EXPECT_TRUE(becomes(grandchild, "-Z")) << "state " << process_state(grandchild);
}

TEST_F(McpStdioTest, AServerThatKeepsTalkingStillMeetsTheRequestDeadline) {
  McpLimits limits = testing_support::short_mcp_limits();
  limits.line_timeout = 1s;
  // The shorter of the two limits, so it is the one to run out: 600 ms for the whole request
  // against 1 s for a line. The bound of 3 s below leaves slack for a busy machine.
  limits.request_timeout = 600ms;
  auto session = connect(server("chatty"), limits);
  const auto started = std::chrono::steady_clock::now();
  auto answer = session.request("initialize", mcp::initialize_params());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "MCP server timed out.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(McpStdioTest, ADeadServerGivesAWriteFailureOrAClosedStream) {
  auto session = connect(server("exit"));
  const pid_t pid = session.stdio()->pid();
  // Python may take long to start and exit on a loaded machine; the wait ends with it.
  ASSERT_TRUE(becomes(pid, "-", 120s)) << "the helper reaps a child that exits by itself";
  // SIGPIPE is ignored, so writing to the dead child is an error, not the end of us.
  auto written = session.request("initialize", mcp::initialize_params());
  ASSERT_FALSE(written);
  // This is the system's text for EPIPE. It is certain here because the wait above has seen the
  // child gone, so nobody holds the reading end.
  EXPECT_EQ(written.error().message, "MCP write failed: Broken pipe");

  // This time nothing waits for the exit, so the request races it. Written before the child ends,
  // it meets a closed stream; written after, it fails in the write. Both outcomes are right.
  auto closed = connect(server("exit"));
  auto read = closed.request("initialize", mcp::initialize_params());
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message == "MCP server closed stdout." || read.error().message.starts_with("MCP write failed: "))
      << read.error().message;
}

// A megabyte of arguments: far more than a pipe holds, so the server must read to take it.
json megabyte_call() {
  // The blob alone is 1,048,576 bytes. The message limit of 65,536 does not refuse it, since that
  // limit is on lines of the server's output.
  return {{"name", "echo"}, {"arguments", {{"blob", std::string(1 << 20, 'b')}}}};
}

TEST_F(McpStdioTest, AServerThatStopsOrSlowsReadingCannotHoldARequestPastItsLimit) {
  struct Case {
    const char* mode;
    std::chrono::milliseconds line_timeout;
    std::chrono::milliseconds request_timeout;
    const char* message;
  };
  const std::vector<Case> cases = {
      // No byte taken for the line limit.
      {"unread", 1500ms, 60s, "MCP write failed: the server stopped reading its input"},
      // Bytes keep being taken, but the whole request has its limit from its first byte.
      {"slow_reader", 20s, 3s, "MCP server timed out."},
  };
  for (const auto& c : cases) {
    // The first case leaves its ready file behind, and with it server_ready() would return at once
    // for a second server that is still starting.
    std::filesystem::remove(log().string() + ".ready");
    McpLimits limits = testing_support::short_mcp_limits();
    limits.line_timeout = c.line_timeout;
    limits.request_timeout = c.request_timeout;
    auto session = connect(server(c.mode), limits);
    ASSERT_TRUE(server_ready()) << c.mode;
    // The clock starts once the server is up, so the time python3 needs to start is not counted.
    const auto started = std::chrono::steady_clock::now();
    auto answer = session.request("tools/call", korvelt::json::JsonValue(megabyte_call()));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer) << c.mode;
    EXPECT_EQ(answer.error().message, c.message) << c.mode;
    // The smaller limit must be the one that ended the request. For "unread" that is 1.5 s, so
    // between 1.4 and 11.5 s are accepted; for "slow_reader" it is 3 s, so between 2.9 and 13 s.
    // Both upper bounds lie below the other limit of the case, 60 s and 20 s.
    EXPECT_GE(took, std::min(c.line_timeout, c.request_timeout) - 100ms) << c.mode;
    EXPECT_LT(took, std::min(c.line_timeout, c.request_timeout) + 10s) << c.mode;
  }
}

TEST_F(McpStdioTest, AFloodOfProgressBeforeTheAnswerIsDrainedAndTheAnswerTaken) {
  // 100,000 notifications, some 9 MB, arrive in one write, while at most 128 KiB may wait
  // unread: the session reads them at its pace and the server waits on its pipe.
  auto session = connect(server("progress_flood"));
  // The message limit of 64 KiB is per line. At some 90 bytes a notification the flood keeps far
  // below it, though its sum is far above.
  ASSERT_TRUE(mcp_initialize(session));
  auto answer = call_tool(session, "get_status", korvelt::json::JsonValue(json::object()));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->get()["content"][0]["text"], "{}");
  // A leftover of the flood, or an answer counted twice, would be met by this second call.
  auto again = call_tool(session, "cwd", korvelt::json::JsonValue(json::object()));
  ASSERT_TRUE(again) << again.error().message << ": the session stays in step after a flood";
  close_mcp_transport(std::move(session));
}

TEST_F(McpStdioTest, AServerFloodingItsStandardErrorReachesOursOnlyAtItsRate) {
  McpLimits limits = testing_support::short_mcp_limits();
  // The fixture's lines are 128 bytes with their newline, so one window lets 32 whole lines
  // through.
  limits.stderr_bytes_per_window = 4096;
  limits.stderr_window = 1s;
  // The callback owns a share of the text and of the mutex, so both outlive the test body should
  // an ASSERT leave it early while the session still holds the callback.
  auto passed = std::make_shared<std::string>();
  auto mutex = std::make_shared<std::mutex>();
  const auto started = std::chrono::steady_clock::now();
  auto session = connect(server("stderr_flood"), limits, [passed, mutex](std::string_view text) {
    std::lock_guard lock(*mutex);
    passed->append(text);
  });
  ASSERT_TRUE(mcp_initialize(session));
  auto answer = call_tool(session, "get_status", korvelt::json::JsonValue(json::object()));
  ASSERT_TRUE(answer) << answer.error().message;
  close_mcp_transport(std::move(session));
  // The cast cuts off the fraction, which the 2 added below makes up for: 2.7 s count as 2, giving
  // four budgets of 4,196 bytes, 16,784 in all, for the three windows begun.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::lock_guard lock(*mutex);
  // One budget per window begun, and a report line for each.
  EXPECT_LE(passed->size(), static_cast<std::size_t>(seconds.count() + 2) * (4096 + 100)) << "of 100 MB";
  // The loss is reported in the same stream as the text that passes, so the callback sees both.
  EXPECT_NE(passed->find(" lines) of standard error dropped\n"), std::string::npos);
  EXPECT_TRUE(passed->starts_with(std::string(127, 'e') + "\n")) << "what passes, passes in whole lines";
}

TEST_F(McpStdioTest, TheChildGetsTheStoredEnvironmentValuesAndTheWorkingFolder) {
  // Stored under the id that server() gives, or the child would not get the value.
  ASSERT_TRUE(set_mcp_env_secret(*secrets, "mcp-test", "TOKEN", "tok-value"));
  McpServer s = server("normal");
  // The blanks around TOKEN are trimmed, as the value is found under the bare name. Neither the
  // name without a value nor the one with a hyphen may keep the server from starting.
  s.env_keys = {" TOKEN ", "MISSING", "BAD-NAME"};
  const auto folder = core.data_dir() / "work dir";
  // The folder has to exist before a child can start in it. The space in its name shows that the
  // path is passed in one piece.
  std::filesystem::create_directory(folder);
  s.cwd = folder.string();
  // Each call starts a server of its own from `s`, held by reference, so a change to `s` between
  // calls takes effect in the next one. A failed call returns its error message in place of the
  // text, which is how "fail" is compared below.
  auto call = [&](const std::string& tool, const json& arguments) {
    auto session = connect(s);
    EXPECT_TRUE(mcp_initialize(session));
    auto result = call_tool(session, tool, korvelt::json::JsonValue(arguments));
    close_mcp_transport(std::move(session));
    if (!result) return result.error().message;
    return result->get()["content"][0]["text"].template get<std::string>();
  };
  EXPECT_EQ(call("env", {{"name", "TOKEN"}}), "tok-value");
  EXPECT_EQ(call("env", {{"name", "MISSING"}}), "<unset>") << "a name without a value is left out";
  EXPECT_EQ(call("env", {{"name", "HOME"}}), std::getenv("HOME")) << "our own environment is kept";
  EXPECT_EQ(call("cwd", json::object()), folder.string());
  EXPECT_EQ(call("fail", json::object()), "disk on fire");
  // A folder of blanks only counts as none, so the child starts in the folder of the test process.
  s.cwd = "   ";
  EXPECT_EQ(call("cwd", json::object()), std::filesystem::current_path().string());

  s.command = "korvelt-no-such-server";
  // Called directly, since connect() would throw. The failure to start is reported here already,
  // before any handshake.
  auto missing = connect_mcp_transport(s, bridge().services());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Could not start MCP server: No such file or directory");
}

}  // namespace
}  // namespace korvelt
