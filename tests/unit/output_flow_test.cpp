#include "services/terminal/output_flow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "base/base64.h"
#include "services/ssh/ssh_service.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/required_peer.h"
#include "tests/support/temp_dir.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;
using testing_support::payload_field;
using testing_support::make_temp_dir;
using testing_support::SshTestCore;

constexpr OutputFlowMarks kMarks{64 * 1024, 16 * 1024};

TEST(OutputGateTest, PausesAboveTheHighMarkAndReopensBelowTheLowMarkOnce) {
  int reopened = 0;
  OutputGate gate(kMarks, [&] { ++reopened; });
  gate.count_sent(kMarks.high);
  EXPECT_TRUE(gate.is_open()) << "at the mark, not above it";
  gate.count_sent(1);
  EXPECT_FALSE(gate.is_open());
  gate.acknowledge(kMarks.high - kMarks.low);
  EXPECT_FALSE(gate.is_open()) << "still at the low mark";
  gate.acknowledge(2);
  EXPECT_TRUE(gate.is_open());
  gate.acknowledge(kMarks.low);
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(gate.unacknowledged(), 0u) << "acknowledging more than was sent never goes below zero";
}

TEST(OutputGateTest, ForgettingReopensAndClosingReleasesAWaitingReader) {
  OutputGate gate(kMarks, nullptr);
  gate.count_sent(kMarks.high + 1);
  gate.forget();
  EXPECT_TRUE(gate.is_open());
  EXPECT_EQ(gate.unacknowledged(), 0u);

  gate.count_sent(kMarks.high + 1);
  auto waiting = std::async(std::launch::async, [&] { return gate.wait_open(); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  gate.close();
  EXPECT_FALSE(waiting.get());
}

TEST(OutputFlowTest, AcknowledgementsReachTheirGateAndUnknownTerminalsAreIgnored) {
  OutputFlow flow(kMarks);
  auto a = flow.open_gate("a", nullptr);
  auto b = flow.open_gate("b", nullptr);
  a->count_sent(kMarks.high + 1);
  b->count_sent(kMarks.high + 1);
  flow.acknowledge("a", kMarks.high);
  flow.acknowledge("gone", kMarks.high);
  EXPECT_TRUE(a->is_open());
  EXPECT_FALSE(b->is_open());
  flow.forget_all();
  EXPECT_TRUE(b->is_open());
  flow.close_gate("a");
  EXPECT_FALSE(a->wait_open());
}

// A terminal under flow control, read the way the page reads it: what arrived is counted,
// and acknowledged only when the test says so. It follows the event record as it grows, so
// looking costs only what is new however much output a test makes.
class FlowControlledTerminal {
 public:
  FlowControlledTerminal(SshTestCore& core, std::string data_event, std::string id)
      : core_(core), data_event_(std::move(data_event)), id_(std::move(id)) {}

  std::size_t received() {
    catch_up();
    return received_;
  }

  // Waits until more than `beyond` has arrived (a loaded machine may be slow to start the
  // output), then until no output arrives for a while; returns what arrived in all.
  std::size_t settle(std::size_t beyond = 0) {
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         received() <= beyond && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(10ms);
    }
    std::size_t last = received();
    for (int quiet = 0; quiet < 6;) {
      std::this_thread::sleep_for(50ms);
      const std::size_t now = received();
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    return last;
  }

  void acknowledge_up_to(std::size_t total) {
    core_.flow()->acknowledge(id_, total - acknowledged_);
    acknowledged_ = total;
  }

  // Acknowledges everything as it arrives until `text` shows. However long that takes on
  // a busy machine, it fails only when output stops while all of it is acknowledged.
  bool drain_until(std::string_view text) {
    constexpr auto kStalled = 30s;
    auto last_progress = std::chrono::steady_clock::now();
    std::size_t searched = 0;
    for (;;) {
      catch_up();
      if (output_.find(text, searched) != std::string::npos) return true;
      searched = output_.size() >= text.size() ? output_.size() - text.size() + 1 : 0;
      const auto now = std::chrono::steady_clock::now();
      if (received_ != acknowledged_) {
        acknowledge_up_to(received_);
        last_progress = now;
      } else if (now - last_progress > kStalled) {
        return false;
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  std::string output() {
    catch_up();
    return output_;
  }

 private:
  void catch_up() {
    const auto fresh = core_.events().events_from(next_event_);
    next_event_ += fresh.size();
    for (const auto& event : fresh) {
      if (event.name != data_event_ || event.terminal_id != id_) continue;
      received_ += event.output_bytes;
      if (auto bytes = base64_decode_strict(payload_field(event, "data").value_or(""))) output_ += *bytes;
    }
  }

  SshTestCore& core_;
  std::string data_event_;
  std::string id_;
  std::size_t acknowledged_ = 0;
  std::size_t next_event_ = 0;
  std::size_t received_ = 0;
  std::string output_;
};

// The numbers 1..count, each on its own line, as they must appear in the output.
::testing::AssertionResult holds_every_number_in_order(const std::string& output, int count) {
  std::string expected;
  for (int i = 1; i <= count; ++i) expected += std::to_string(i) + "\r\n";
  // The first line may follow the shell's prompt.
  const auto start = output.find("1\r\n2\r\n3\r\n");
  if (start == std::string::npos) return ::testing::AssertionFailure() << "the numbers never start";
  const std::string shown = output.substr(start, expected.size());
  const auto [wrong, _] = std::mismatch(shown.begin(), shown.end(), expected.begin());
  if (wrong == shown.end() && shown.size() == expected.size()) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(wrong - shown.begin());
  return ::testing::AssertionFailure() << "the output departs from the numbers at byte " << at << ": \""
                                       << shown.substr(at > 20 ? at - 20 : 0, 60) << "\"";
}

constexpr int kLines = 600000;  // about 4.6 MB of output
// A local terminal reads at most this much past the mark; an SSH shell takes all that libssh
// holds at once, at most one channel window (libssh grants 1,280,000 bytes) and a packet.
constexpr std::size_t kLocalReadPastTheMark = 256 * 1024;
constexpr std::size_t kSshWindow = 1280000;
constexpr std::size_t kSshReadPastTheMark = kSshWindow + 64 * 1024;

// Floods, checks the reader stops near the high mark and stays stopped until the count
// falls below the low mark, then takes everything: nothing lost, nothing reordered.
void expect_flow_control(FlowControlledTerminal& terminal, std::size_t most_read_past_the_mark,
                         const std::function<void(std::string)>& type) {
  type("seq 1 " + std::to_string(kLines) + "; echo flow-$((20+3))\n");
  const std::size_t stalled = terminal.settle(kMarks.high);
  EXPECT_GT(stalled, kMarks.high);
  EXPECT_LE(stalled, kMarks.high + most_read_past_the_mark);

  terminal.acknowledge_up_to(stalled - kMarks.low);
  EXPECT_EQ(terminal.settle(), stalled) << "acknowledged down to the low mark only: still held";
  terminal.acknowledge_up_to(stalled - kMarks.low + 1);
  EXPECT_GT(terminal.settle(stalled), stalled) << "below the low mark the reader goes on";

  ASSERT_TRUE(terminal.drain_until("flow-23"));
  EXPECT_TRUE(holds_every_number_in_order(terminal.output(), kLines));
}

class OutputFlowSessionTest : public ::testing::Test {
 protected:
  // Connects a shell on the loopback sshd; the session id, or empty after a failure.
  std::string connect_shell(const testing_support::TestSshd& sshd) {
    EXPECT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd.client_private_key()));
    const auto args = R"({"request":{"hostId":"host1","hostLabel":"Test","address":"127.0.0.1","port":)" +
                      std::to_string(sshd.port()) + R"(,"username":")" + sshd.user() +
                      R"(","authMethod":"key","privateKey":"key1","cols":80,"rows":24}})";
    auto pending = std::async(std::launch::async, [&] { return core_->call("ssh_connect", args); });
    const auto prompt = core_->wait_for("ssh:host-key", [](const Event&) { return true; });
    if (!prompt) return {};
    core_->call("ssh_accept_host_key", R"({"sessionId":")" + *payload_field(*prompt, "sessionId") + R"("})");
    const auto connected = pending.get();
    EXPECT_TRUE(connected.ok) << connected.body;
    return connected.ok ? nlohmann::json::parse(connected.body)["id"].get<std::string>() : std::string();
  }

  std::function<void(std::string)> typing_into(const std::string& id) {
    return [this, id](const std::string& text) {
      ASSERT_TRUE(core_->call("ssh_write", nlohmann::json{{"sessionId", id}, {"data", text}}.dump()).ok);
    };
  }

  std::unique_ptr<SshTestCore> core_ = std::make_unique<SshTestCore>(testing_support::short_test_timings(), kMarks);
};

TEST_F(OutputFlowSessionTest, AnSshShellStopsReadingAtTheHighMarkAndLosesNothing) {
  testing_support::TestSshd sshd;
  KORVELT_REQUIRE_PEER(sshd.running(), "the test sshd: " << sshd.failure());
  const std::string id = connect_shell(sshd);
  ASSERT_FALSE(id.empty());
  FlowControlledTerminal terminal(*core_, "ssh:data", id);
  expect_flow_control(terminal, kSshReadPastTheMark, typing_into(id));
}

// The remote command also writes its output to a file, so the test sees how far the server got:
// however often the reader pauses and goes on, the server is never more than one window (and
// what the remote pty buffers) ahead of what was read.
TEST_F(OutputFlowSessionTest, AnSshServerStaysWithinOneWindowOfWhatWasReadAcrossPauses) {
  testing_support::TestSshd sshd;
  KORVELT_REQUIRE_PEER(sshd.running(), "the test sshd: " << sshd.failure());
  const std::string id = connect_shell(sshd);
  ASSERT_FALSE(id.empty());
  // The login account may be another one; it writes into a folder open to it.
  const std::filesystem::path folder = make_temp_dir("flow");
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  const auto file = folder / "output";
  struct RemoveFolder {
    std::filesystem::path path;
    ~RemoveFolder() { std::filesystem::remove_all(path); }
  } remove_folder{folder};
  constexpr int kManyLines = 1500000;  // about 12 MB
  constexpr std::size_t kRemoteBuffers = 256 * 1024;

  FlowControlledTerminal terminal(*core_, "ssh:data", id);
  typing_into(id)("seq 1 " + std::to_string(kManyLines) + " | tee " + file.string() + "; echo flow-$((20+3))\n");
  for (int pause = 0; pause < 6; ++pause) {
    const std::size_t stalled = terminal.settle();
    std::error_code error;
    const auto written = std::filesystem::file_size(file, error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_LE(written, stalled + kSshWindow + kRemoteBuffers) << "pause " << pause << ": the server ran ahead";
    terminal.acknowledge_up_to(stalled);
  }
  ASSERT_TRUE(terminal.drain_until("flow-23"));
  EXPECT_TRUE(holds_every_number_in_order(terminal.output(), kManyLines));
}

TEST_F(OutputFlowSessionTest, ALocalTerminalStopsReadingAtTheHighMarkAndLosesNothing) {
  const auto opened = core_->call("local_pty_open", R"({"request":{"cols":80,"rows":24,"shell":"/bin/sh"}})");
  ASSERT_TRUE(opened.ok) << opened.body;
  const std::string id = nlohmann::json::parse(opened.body)["id"];

  FlowControlledTerminal terminal(*core_, "local:data", id);
  expect_flow_control(terminal, kLocalReadPastTheMark, [&](const std::string& text) {
    ASSERT_TRUE(core_->call("local_pty_write", nlohmann::json{{"sessionId", id}, {"data", text}}.dump()).ok);
  });
}

}  // namespace
}  // namespace korvelt
