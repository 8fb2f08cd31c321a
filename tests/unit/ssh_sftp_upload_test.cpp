#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "services/ssh/ssh_service.h"
#include "tests/support/required_peer.h"
#include "tests/support/ssh_test_core.h"
#include "tests/unit/files_test_fixture.h"
#include "tests/unit/live_sftp_servers.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using files_test::files_of;
using files_test::pattern_bytes;
using files_test::read_file;
using files_test::Shape;
using files_test::write_file;
using testing_support::kLiveServers;
using testing_support::LiveServer;
using testing_support::LiveServerRow;
using testing_support::SshTestCore;

// Large enough that the upload is still under way when the test freezes its server.
constexpr std::size_t kStalledFileBytes = 64u << 20;
// Far beyond every limit the tests inject: only a hang reaches it.
constexpr auto kAnswerBound = 60s;

// Deploy's upload over a live session of a real server.
class LiveSftpUploadTest : public ::testing::TestWithParam<LiveServerRow> {
 protected:
  LiveSftpUploadTest() : server_(testing_support::live_server_for(GetParam())) {}

  void SetUp() override {
    KORVELT_REQUIRE_PEER(server_->running(), "the test SSH server: " << server_->failure());
    local_ = server_->dir() / "upload-src";
    remote_ = server_->dir() / "upload-dst";
    fs::create_directories(local_);
    fs::create_directories(remote_);
    fs::permissions(remote_, fs::perms::all);  // the login user may be the test account
  }

  void TearDown() override { server_->pause_processes_named("sftp-server", false); }

  // A core whose uploads wait `request_limit` for each reply, and its session.
  void connect(std::chrono::milliseconds request_limit = 10s) {
    auto timings = testing_support::short_test_timings();
    timings.sftp_request_limit = request_limit;
    core_ = std::make_unique<SshTestCore>(timings);
    ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), server_->client_private_key()));
    const auto answer = core_->connect_with_key(*server_, "host1", "key1");
    ASSERT_TRUE(answer.ok) << answer.body;
    session_id_ = nlohmann::json::parse(answer.body)["id"];
  }

  SftpUploadReply upload() { return core_->ssh().find_session(session_id_)->queue_sftp_upload({local_, remote_.string(), {}}); }

  std::unique_ptr<testing_support::TestSshServer> server_;
  std::unique_ptr<SshTestCore> core_;
  std::string session_id_;
  fs::path local_;
  fs::path remote_;
};

class LiveSftpUploadShapeTest : public LiveSftpUploadTest {};

TEST_P(LiveSftpUploadShapeTest, EveryByteArrivesOnTheFarSide) {
  ASSERT_NO_FATAL_FAILURE(connect());
  for (const Shape shape : {Shape::kLargeFile, Shape::kManyFiles}) {
    fs::remove_all(local_);
    const auto files = files_of(shape);
    std::uint64_t bytes = 0;
    for (const auto& [path, content] : files) {
      write_file(local_ / path, content);
      bytes += content.size();
    }
    auto reply = upload();
    ASSERT_EQ(reply.wait_for(kAnswerBound), std::future_status::ready) << "the upload was never answered";
    const auto summary = reply.get();
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->files, files.size());
    EXPECT_EQ(summary->bytes, bytes);
    for (const auto& [path, content] : files) {
      ASSERT_TRUE(read_file(remote_ / path) == content) << path;
    }
  }
}

const LiveServerRow kShapeServers[] = {
    kLiveServers[0],
    kLiveServers[1],
    // However small the server's window, no write waits for a grant it already has.
    {"DropbearSmallWindow", LiveServer::kDropbear, 8192},
};

INSTANTIATE_TEST_SUITE_P(Servers, LiveSftpUploadShapeTest, ::testing::ValuesIn(kShapeServers),
                         [](const ::testing::TestParamInfo<LiveServerRow>& row) { return std::string(row.param.name); });

class LiveSftpUploadEntryTest : public LiveSftpUploadTest {};

// What is neither a folder nor a link is sent as a file, read without waiting: a pipe that
// nobody writes to arrives empty, a socket, which cannot be read, ends the upload with a
// sentence that names it; neither holds the session.
TEST_P(LiveSftpUploadEntryTest, WhatIsNotAPlainFileNeverHoldsTheSession) {
  ASSERT_NO_FATAL_FAILURE(connect());
  struct Row {
    const char* name;
    bool socket;  // else a pipe
    const char* failure;  // empty: the upload succeeds
  };
  for (const Row& row : {Row{"a pipe nobody writes to", false, ""},
                         Row{"a socket", true, ": No such device or address"}}) {
    fs::remove_all(local_);
    write_file(local_ / "a.txt", "kept");
    const fs::path special = local_ / "special";
    UniqueFd bound;
    if (row.socket) {
      bound = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(special.native().size(), sizeof address.sun_path) << row.name;
      special.native().copy(address.sun_path, special.native().size());
      ASSERT_EQ(::bind(bound.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << row.name;
    } else {
      ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0) << row.name;
    }
    auto reply = upload();
    if (reply.wait_for(kAnswerBound) != std::future_status::ready) {
      if (!row.socket) {  // a writer lets a blocked open go, so the session can end
        const UniqueFd writer(::open(special.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      }
      FAIL() << row.name << ": the upload waited on the entry and held its session";
    }
    const auto summary = reply.get();
    if (*row.failure == '\0') {
      ASSERT_TRUE(summary) << row.name << ": " << summary.error().message;
      EXPECT_EQ(summary->files, 2u) << row.name;
      EXPECT_EQ(read_file(remote_ / "special"), "") << row.name;
      EXPECT_EQ(read_file(remote_ / "a.txt"), "kept") << row.name;
    } else {
      ASSERT_FALSE(summary) << row.name;
      EXPECT_STREQ(summary.error().code, error_code::kConflict) << row.name;
      EXPECT_EQ(summary.error().message, "Could not read local file " + special.string() + row.failure) << row.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveSftpUploadEntryTest, ::testing::Values(kLiveServers[0]),
                         [](const ::testing::TestParamInfo<LiveServerRow>& row) { return std::string(row.param.name); });

class LiveSftpUploadStallTest : public LiveSftpUploadTest {};

// The SFTP server stops answering at once; the upload ends at the request limit with a
// sentence that says so, and meanwhile the shell of the same session answers.
TEST_P(LiveSftpUploadStallTest, AServerThatStopsAnsweringEndsTheUploadAtTheRequestLimit) {
  ASSERT_NO_FATAL_FAILURE(connect(3s));
  write_file(local_ / "big.bin", pattern_bytes(kStalledFileBytes));
  auto reply = upload();
  const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
  while (server_->pause_processes_named("sftp-server", true) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the SFTP server never started";
    ASSERT_NE(reply.wait_for(1ms), std::future_status::ready) << "the upload ended before its server was frozen";
  }
  EXPECT_EQ(core_->call("ssh_write", nlohmann::json{{"sessionId", session_id_}, {"data", "echo $((6*7))-answered\n"}}.dump()).body,
            "null");
  EXPECT_TRUE(core_->wait_for_output("ssh:data", session_id_, "42-answered", kAnswerBound))
      << "the shell did not answer while the upload waited";
  ASSERT_EQ(reply.wait_for(kAnswerBound), std::future_status::ready) << "the upload was never answered";
  const auto summary = reply.get();
  ASSERT_FALSE(summary);
  EXPECT_STREQ(summary.error().code, error_code::kConflict);
  EXPECT_TRUE(summary.error().message.starts_with("Could not ")) << summary.error().message;
  EXPECT_TRUE(summary.error().message.ends_with(": the server did not answer within 3 seconds")) << summary.error().message;
  // The session goes on: the next upload starts a conversation of its own.
  server_->pause_processes_named("sftp-server", false);
  auto again = upload();
  ASSERT_EQ(again.wait_for(kAnswerBound), std::future_status::ready);
  const auto second = again.get();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(read_file(remote_ / "big.bin") == pattern_bytes(kStalledFileBytes));
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveSftpUploadStallTest, ::testing::ValuesIn(kLiveServers),
                         [](const ::testing::TestParamInfo<LiveServerRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace korvelt
