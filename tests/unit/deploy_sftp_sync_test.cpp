/*
 * Runs the deploy service's SFTP sync against real servers and checks how a run ends in three
 * ways: finished, stopped at its time limit, and cancelled. Each test opens the host's session,
 * makes a source folder, starts a run by command and polls until its outcome is final. The stalled
 * and cancelled cases then run another command on the same host session, because the session has
 * to outlive the sync that used it. The suite is repeated for each row of kLiveServers.
 */
#include <chrono>
#include <memory>
#include <string>

#include "services/deploy/deploy_service.h"
#include "services/ssh/ssh_service.h"
#include "tests/unit/deploy_test_fixture.h"
#include "tests/unit/files_test_fixture.h"
#include "tests/unit/live_sftp_servers.h"

namespace korvelt {
namespace {

using files_test::pattern_bytes;
using testing_support::json;
using testing_support::LiveServerRow;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deploy's SFTP sync over the host's live session, on each real server.
class DeploySftpSyncTest : public testing_support::DeployFixture, public ::testing::WithParamInterface<LiveServerRow> {
 protected:
  // The server goes to the base at construction because SetUp already expects it to be running.
  DeploySftpSyncTest() : DeployFixture(testing_support::live_server_for(GetParam())) {}

  // The stall test leaves the SFTP processes paused, so they are resumed here, which also happens
  // when an assertion ends that test early.
  void TearDown() override {
    sshd_->pause_processes_named("sftp-server", false);
    DeployFixture::TearDown();
  }

  // Returns as soon as the run has an id, so a test can act while the sync is under way and pass
  // the id to wait_run_end later.
  std::string start_run(const std::string& profile_id) {
    return ok("deploy_run_start", {{"args", {{"profileId", profile_id}}}})["id"];
  }

  // With no connected session this records a failure and gives an empty id instead of
  // dereferencing an empty result.
  std::string session_id() {
    const auto info = core_->ssh().find_connected_session_for_host(host_id_);
    EXPECT_TRUE(info);
    return info ? info->id : std::string{};
  }
};

TEST_P(DeploySftpSyncTest, TheSyncSendsTheFolderThroughTheSession) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const fs::path local = make_repo("sync-src", "<html>");
  // Written after make_repo has committed, so its arrival shows that the folder's present content
  // is sent, uncommitted files and subfolders included.
  write_file(local / "assets" / "big.bin", pattern_bytes(3u << 20));
  const fs::path site = base_ / "sync-site";
  const json done = wait_run_end(start_run(create_profile(profile_input(local.string(), site.string(), "sftp"))));
  ASSERT_EQ(done["outcome"], "success") << done.dump(1);
  EXPECT_EQ(read_file(site / "index.html"), "<html>");
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 3 MiB.
  EXPECT_TRUE(read_file(site / "assets" / "big.bin") == pattern_bytes(3u << 20));
  EXPECT_TRUE(done["steps"][0]["stdout"].get<std::string>().starts_with("Uploaded ")) << done.dump(1);
}

// The SFTP server stops answering while the connection goes on: the sync ends at its own
// deadline and says so, the shell of the same session answers meanwhile, and the session
// is free for the next command once the sync has ended.
TEST_P(DeploySftpSyncTest, ASyncWhoseServerStopsAnsweringEndsAtItsDeadlineWhileTheSessionAnswers) {
  auto limits = std::make_shared<DeployLimits>();
  // Shortens just this limit, the others keeping their defaults, and is registered before the run
  // starts.
  limits->sftp_sync = 3s;
  core_->app().registry().put(limits);
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string id = session_id();
  const fs::path local = make_repo("stall-src", "x");
  write_file(local / "big.bin", pattern_bytes(64u << 20));
  const std::string run = start_run(create_profile(profile_input(local.string(), (base_ / "stall-site").string(), "sftp")));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // A result of 0 means no such process was there to pause yet. The loop does not sleep between
  // tries, so the pause lands early in the 64 MiB transfer.
  while (sshd_->pause_processes_named("sftp-server", true) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the SFTP server never started";
  }
  // The terminal may echo the typed line, but that holds the expression; 42-answered appears only
  // once the shell has worked out 6*7.
  EXPECT_EQ(core_->call("ssh_write", json{{"sessionId", id}, {"data", "echo $((6*7))-answered\n"}}.dump()).body, "null");
  EXPECT_TRUE(core_->wait_for_output("ssh:data", id, "42-answered", 60s)) << "the shell did not answer during the sync";
  const json done = wait_run_end(run);
  EXPECT_EQ(done["outcome"], "failed") << done.dump(1);
  EXPECT_EQ(done["steps"][0]["errorMessage"], "SFTP sync exceeded its time limit and was stopped.") << done.dump(1);
  const auto after = core_->ssh().exec_on_host_session(host_id_, "echo free", 30000, 1000, nullptr);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->stdout_bytes, "free\n");
}

// A cancel while the writes are in flight: the server's answers still come after the sync
// has let its channel go, and the session must carry on for the next command.
TEST_P(DeploySftpSyncTest, ACancelledSyncLeavesTheSessionToTheNextCommand) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const fs::path local = make_repo("cancel-src", "x");
  write_file(local / "big.bin", pattern_bytes(64u << 20));
  const fs::path site = base_ / "cancel-site";
  const std::string run = start_run(create_profile(profile_input(local.string(), site.string(), "sftp")));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::error_code error;
  // A missing file makes file_size return a huge value and set the error, so both tests are
  // needed: the loop goes on while the file is absent or still empty.
  while (fs::file_size(site / "big.bin", error) == 0 || error) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sync never started writing";
  }
  ok("deploy_run_cancel", {{"runId", run}});
  const json done = wait_run_end(run);
  EXPECT_EQ(done["outcome"], "cancelled") << done.dump(1);
  // Several rounds, so that answers arriving late from the cancelled writes can also meet a
  // command after the first.
  for (int round = 0; round < 3; ++round) {
    const auto after = core_->ssh().exec_on_host_session(host_id_, "echo free", 30000, 1000, nullptr);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->stdout_bytes, "free\n");
  }
  EXPECT_TRUE(core_->ssh().find_connected_session_for_host(host_id_)) << "the session ended after the cancel";
}

// The row's name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Servers, DeploySftpSyncTest, ::testing::ValuesIn(testing_support::kLiveServers),
                         [](const ::testing::TestParamInfo<LiveServerRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace korvelt
