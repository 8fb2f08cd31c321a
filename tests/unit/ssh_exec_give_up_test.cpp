// A command given up (cancelled, or past its time-out) ends only its own channel: the answer
// comes at once, the session lives on, and the next command on it answers, on every server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "services/ssh/ssh_service.h"
#include "tests/support/dropbear_fixture.h"
#include "tests/support/required_peer.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/temp_dir.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Server { kSshd, kDropbear };
enum class GiveUp { kCancel, kTimeOut };

struct GiveUpCase {
  const char* name;
  Server server;
  GiveUp way;
  // Runs until its input ends; "{dir}" is a folder it may write to.
  std::string command;
};

void PrintTo(const GiveUpCase& row, std::ostream* out) { *out << row.name; }

std::unique_ptr<testing_support::TestSshServer> server_for(Server server) {
  if (server == Server::kDropbear) return std::make_unique<testing_support::TestDropbear>();
  return std::make_unique<testing_support::TestSshd>();
}

std::string with_dir(std::string text, const fs::path& dir) {
  const std::string quoted = "'" + dir.string() + "'";
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + quoted.size())) {
    text.replace(at, 5, quoted);
  }
  return text;
}

bool wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return fs::exists(path);
}

class ExecGiveUpTest : public ::testing::TestWithParam<GiveUpCase> {
 protected:
  void SetUp() override {
    KORVELT_REQUIRE_PEER(server_->running(), "the test SSH server: " << server_->failure());
    ASSERT_TRUE(core_.secrets().set(secret_ref("key:key1"), server_->client_private_key()));
    const auto answer = core_.connect_with_key(*server_, "host1", "key1");
    ASSERT_TRUE(answer.ok) << answer.body;
    fs::permissions(dir_, fs::perms::all);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::unique_ptr<testing_support::TestSshServer> server_ = server_for(GetParam().server);
  testing_support::SshTestCore core_;
  fs::path dir_ = testing_support::make_temp_dir("exec-give-up");
};

// Output that comes only after the channel was given up is what a server may still send then;
// several rounds, as the server's end and our answer to that output race.
TEST_P(ExecGiveUpTest, TheSessionLivesOnAndItsNextCommandAnswers) {
  const GiveUpCase& row = GetParam();
  for (int round = 0; round < 4; ++round) {
    const fs::path dir = dir_ / std::to_string(round);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const bool cancels = row.way == GiveUp::kCancel;
    const auto started_at = std::chrono::steady_clock::now();
    auto given_up = std::async(std::launch::async, [&] {
      return core_.ssh().exec_on_host_session("host1", with_dir(row.command, dir), cancels ? 60000 : 2500, 1000,
                                              nullptr, cancel);
    });
    if (cancels) {
      ASSERT_TRUE(wait_for_file(dir / "STARTED")) << "round " << round << ": the command never started";
      cancel->store(true);
    }
    ASSERT_EQ(given_up.wait_for(30s), std::future_status::ready) << "round " << round;
    const auto answer = given_up.get();
    ASSERT_FALSE(answer) << "round " << round;
    EXPECT_EQ(answer.error().message, cancels ? "Cancelled by user." : "Remote probe timed out.") << "round " << round;
    EXPECT_TRUE(wait_for_file(dir / "INPUT-ENDED")) << "round " << round << ": the command's input never ended";

    const auto next = core_.ssh().exec_on_host_session("host1", "echo next", 30000, 100, nullptr);
    ASSERT_TRUE(next) << "round " << round << ": " << next.error().message << "\n"
                      << testing_support::read_text_file(server_->dir() / "dropbear.log");
    EXPECT_EQ(next->stdout_bytes, "next\n") << "round " << round;
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, 30s) << "round " << round;
  }
}

// Silent until its input ends, then it speaks and exits at once.
const std::string kSilent = "touch {dir}/STARTED; cat >/dev/null; touch {dir}/INPUT-ENDED; echo ended >&2";
// Output without end until its input ends.
const std::string kFlood = "yes & touch {dir}/STARTED; cat >/dev/null; touch {dir}/INPUT-ENDED; kill $!; echo ended >&2";

INSTANTIATE_TEST_SUITE_P(
    Servers, ExecGiveUpTest,
    ::testing::Values(GiveUpCase{"sshd_cancel_silent", Server::kSshd, GiveUp::kCancel, kSilent},
                      GiveUpCase{"sshd_time_out_silent", Server::kSshd, GiveUp::kTimeOut, kSilent},
                      GiveUpCase{"sshd_cancel_flood", Server::kSshd, GiveUp::kCancel, kFlood},
                      GiveUpCase{"dropbear_cancel_silent", Server::kDropbear, GiveUp::kCancel, kSilent},
                      GiveUpCase{"dropbear_time_out_silent", Server::kDropbear, GiveUp::kTimeOut, kSilent},
                      GiveUpCase{"dropbear_cancel_flood", Server::kDropbear, GiveUp::kCancel, kFlood}),
    [](const ::testing::TestParamInfo<GiveUpCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace korvelt
