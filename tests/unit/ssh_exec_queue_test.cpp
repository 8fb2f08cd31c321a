// Commands on one session run one after the other; one cancelled while it waits its turn
// answers at once and never runs, while the command ahead of it goes on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "services/ssh/ssh_service.h"
#include "tests/support/required_peer.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/temp_dir.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExecQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVELT_REQUIRE_PEER(sshd_.running(), "the test sshd: " << sshd_.failure());
    ASSERT_TRUE(core_.secrets().set(secret_ref("key:key1"), sshd_.client_private_key()));
    const auto answer = core_.connect_with_key(sshd_, "host1", "key1");
    ASSERT_TRUE(answer.ok) << answer.body;
    fs::permissions(dir_, fs::perms::all);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::future<Result<RemoteExecOutput>> exec(const std::string& command, std::shared_ptr<std::atomic<bool>> cancel) {
    return std::async(std::launch::async, [this, command, cancel] {
      return core_.ssh().exec_on_host_session("host1", command, 120000, 1000, nullptr, cancel);
    });
  }

  testing_support::TestSshd sshd_;
  testing_support::SshTestCore core_;
  fs::path dir_ = testing_support::make_temp_dir("exec-queue");
};

TEST_F(ExecQueueTest, ACommandCancelledWhileItWaitsItsTurnAnswersAtOnceAndNeverRuns) {
  const std::string started = (dir_ / "STARTED").string();
  const std::string second = (dir_ / "SECOND").string();
  auto first_cancel = std::make_shared<std::atomic<bool>>(false);
  auto first = exec("touch '" + started + "'; cat >/dev/null", first_cancel);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(started)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first command never started";
    std::this_thread::sleep_for(10ms);
  }
  auto second_cancel = std::make_shared<std::atomic<bool>>(false);
  auto queued = exec("touch '" + second + "'", second_cancel);
  second_cancel->store(true);
  ASSERT_EQ(queued.wait_for(60s), std::future_status::ready) << "the cancel waited for the command ahead";
  const auto answer = queued.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Cancelled by user.");
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the command ahead ended with it";

  first_cancel->store(true);
  ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
  const auto next = core_.ssh().exec_on_host_session("host1", "echo next", 30000, 100, nullptr);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->stdout_bytes, "next\n");
  EXPECT_FALSE(fs::exists(second)) << "the cancelled command ran";
}

}  // namespace
}  // namespace korvelt
