// Listings hung on an SFTP server that stopped answering hold only that server's lane:
// a local listing and the deploy profiles answer meanwhile, and the listings still fail
// within their own limit.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "services/deploy/deploy_service.h"
#include "services/lifecycle.h"
#include "tests/unit/sftp_host_test_fixture.h"

namespace korvelt {
namespace {

using files_test::local_endpoint;
using files_test::write_file;
using nlohmann::json;
using testing_support::Answer;
using namespace std::chrono_literals;

constexpr auto kRequestLimit = 8s;
// Generous for a command that has a thread, shorter than the stalled server's limit.
constexpr auto kOtherCommandBound = 6s;
constexpr auto kAnswerBound = 30s;  // only a hang reaches it

class StalledServerLanesTest : public files_test::SftpHostTest {
 protected:
  StalledServerLanesTest() : SftpHostTest(true) {}

  void SetUp() override {
    SftpHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    trust("ed25519", "ed25519");
    files_.options().sftp.request_limit = kRequestLimit;
    files_.core().app().registry().put(std::make_shared<DeployService>(pool()));
  }

  std::size_t folders_opened() const {
    std::size_t count = 0;
    for (const auto& line : server_log()) count += line == "request 11" ? 1 : 0;
    return count;
  }
};

TEST_F(StalledServerLanesTest, EightHungListingsLeaveLocalFilesAndDeployAnswering) {
  set_mode("stall");
  std::vector<std::future<Answer>> hung;
  for (int i = 0; i < 8; ++i) {
    hung.push_back(files_.core().start_call("files_list", json{{"endpoint", endpoint("/srv")}}.dump()));
  }
  for (int i = 0; i < 2000 && folders_opened() < hung.size(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(folders_opened(), hung.size()) << "every listing reached the server";

  write_file(files_.home() / "here.txt", "x");
  struct Case {
    const char* command;
    json args;
  };
  // As many hung listings as the blocking pool has threads.
  const Case others[] = {
      {"files_list", {{"endpoint", local_endpoint(files_.home())}}},
      {"deploy_profiles_list", json::object()},
  };
  for (const auto& c : others) {
    auto answer = files_.core().start_call(c.command, c.args.dump());
    ASSERT_EQ(answer.wait_for(kOtherCommandBound), std::future_status::ready) << c.command << " had no thread";
    const Answer got = answer.get();
    EXPECT_TRUE(got.ok) << c.command << ": " << got.body;
  }
  for (auto& answer : hung) {
    EXPECT_NE(answer.wait_for(0s), std::future_status::ready) << "a listing answered before its limit";
  }
  for (auto& answer : hung) {
    ASSERT_EQ(answer.wait_for(kAnswerBound), std::future_status::ready);
    const Answer got = answer.get();
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(json::parse(got.body, nullptr, false).value("message", ""),
              "Could not list /srv: the server did not answer within 8 seconds");
  }
}

// At the exit, listings hung on a silent server end at once and those still waiting for a
// thread are answered with the closing error, however long the server's limit.
TEST_F(StalledServerLanesTest, TheExitEndsHungListingsAndAnswersQueuedOnesAtOnce) {
  files_.options().sftp.request_limit = 10min;
  files_.options().sftp.listing_limit = 10min;
  set_mode("stall");
  std::vector<std::future<Answer>> hung;
  for (int i = 0; i < 24; ++i) {
    hung.push_back(files_.core().start_call("files_list", json{{"endpoint", endpoint("/srv")}}.dump()));
  }
  // Eight have a thread in the server's lane; the other sixteen wait in it.
  for (int i = 0; i < 2000 && folders_opened() < 8; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(folders_opened(), 8u) << "the listings with a thread reached the server";

  handle_exit(files_.core().app());
  std::size_t closing = 0;
  for (auto& answer : hung) {
    ASSERT_EQ(answer.wait_for(kAnswerBound), std::future_status::ready) << "a listing held the exit";
    const Answer got = answer.get();
    EXPECT_FALSE(got.ok);
    closing += json::parse(got.body, nullptr, false).value("message", "") ==
                       "Korvelt Terminal is closing; the command was not run."
                   ? 1
                   : 0;
  }
  EXPECT_EQ(closing, 16u) << "a queued listing ran after the exit began";
  EXPECT_EQ(folders_opened(), 8u);
}

}  // namespace
}  // namespace korvelt
