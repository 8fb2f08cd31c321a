// The file commands against SFTP servers that misbehave on purpose (one that stops
// answering, one whose folders never end, one that reads in small pieces and refuses
// writes, one that stops in the middle of a file) and against one that counts what a
// folder download asks.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/unit/scripted_sftp_test_fixture.h"

namespace korvelt {
namespace {

using files_test::item;
using files_test::kAnswerBound;
using files_test::local_endpoint;
using files_test::read_file;
using files_test::served_bytes;
using files_test::write_file;
using nlohmann::json;
using testing_support::Answer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ScriptedSftpTest = files_test::ScriptedSftpTest;

// A server that falls silent, and one that keeps sending what nobody asked for.
TEST_F(ScriptedSftpTest, AStalledServerFailsEachOperationWithItsSentenceInTime) {
  // The upload case below needs a local file that exists, so that its failure comes from the
  // server.
  write_file(files_.home() / "up.txt", "up");
  // Each expected sentence is the step that hung followed by this ending. The 2 seconds are the
  // fixture's request limit, which this test leaves alone.
  const std::string late = ": the server did not answer within 2 seconds";
  struct Case {
    const char* mode;
    const char* command;
    json args;
    std::string message;
  };
  // The step named tells how far each mode lets the client come: "silent" already fails at the
  // session's start, while "stall" and "flood" get past it and fail at the command's first
  // request. The flood cases also show that unrelated traffic does not extend the wait for an
  // answer.
  const Case cases[] = {
      {"silent", "files_list", {{"endpoint", endpoint("/srv")}}, "Could not initialise SFTP session" + late},
      {"stall", "files_list", {{"endpoint", endpoint("/srv")}}, "Could not list /srv" + late},
      {"flood", "files_list", {{"endpoint", endpoint("/srv")}}, "Could not list /srv" + late},
      {"flood", "files_transfer", download("/srv/a", "a", "file", files_.home() / "down"), "Could not open /srv/a" + late},
      {"stall", "sftp_read_file", {{"hostId", host_id_}, {"remotePath", "/srv/a"}}, "Could not open /srv/a" + late},
      {"stall", "files_mkdir", {{"request", {{"endpoint", endpoint("/srv")}, {"name", "made"}}}},
       "Could not create /srv/made" + late},
      {"stall", "files_transfer", download("/srv/a", "a", "file", files_.home() / "down"), "Could not open /srv/a" + late},
      {"stall", "files_transfer",
       transfer(local_endpoint(""), json::array({item(files_.home() / "up.txt", "up.txt", "file")}), endpoint("/srv")),
       "Could not create remote folder /srv" + late},
      {"stall", "files_delete",
       {{"request", {{"endpoint", endpoint("/")}, {"items", json::array({item("/srv/a", "a", "file")})}}}},
       "Could not remove /srv/a" + late},
  };
  for (const auto& c : cases) {
    // The mode is set before the command starts, so the whole operation meets it.
    set_mode(c.mode);
    auto answer = start(c.command, c.args);
    EXPECT_EQ(failure(answer, "SETUP"), c.message) << c.mode << " " << c.command;
  }
}

TEST_F(ScriptedSftpTest, OtherCommandsAnswerWhileListingsHangOnAStalledServer) {
  // Longer than the usual 2 seconds, to leave the local commands time to finish while all four
  // listings still hang.
  files_.options().sftp.request_limit = 4s;
  set_mode("stall");
  std::vector<std::future<Answer>> hung;
  for (int i = 0; i < 4; ++i) hung.push_back(start("files_list", {{"endpoint", endpoint("/srv")}}));
  const auto waiting_since = std::chrono::steady_clock::now();
  // Type 11 is OPENDIR, the request on which these listings hang. The loop waits up to about 20
  // seconds for all four to arrive; without it the local commands might run before anything was
  // stuck.
  for (int i = 0; i < 2000 && requests_of_type(11) < hung.size(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(requests_of_type(11), hung.size()) << "every listing reached the server";
  write_file(files_.home() / "here.txt", "x");
  const json local = files_.ok("files_list", {{"endpoint", local_endpoint(files_.home())}});
  EXPECT_EQ(local["entries"].size(), 1u);
  // A command that has nothing to do with files must get through as well.
  files_.ok("hosts_list", json::object());
  for (auto& answer : hung) {
    // Waiting for zero seconds only looks at the state. A listing that was ready here would mean
    // that the commands above had perhaps waited for it, and the test would prove nothing.
    EXPECT_NE(answer.wait_for(0s), std::future_status::ready) << "a hung listing answered before the others";
  }
  for (auto& answer : hung) {
    EXPECT_EQ(failure(answer, "SETUP"), "Could not list /srv: the server did not answer within 4 seconds");
  }
  // Measured from just after the listings were started, so it covers the local commands and all
  // four failures together.
  EXPECT_LT(std::chrono::steady_clock::now() - waiting_since, kAnswerBound);
}

TEST_F(ScriptedSftpTest, AFolderWithoutEndIsReadOnlyToItsLimit) {
  // A small limit lets a few batches of the endless folder reach it.
  files_.options().limits.listing_limit = 250;
  set_mode("endless");
  auto listed = start("files_list", {{"endpoint", endpoint("/srv")}});
  const json listing = success(listed);
  EXPECT_EQ(listing["entries"].size(), 250u);
  EXPECT_EQ(listing["truncated"], true);
  EXPECT_LE(requests_of_type(12), 3u) << "no more batches than the limit needs";

  auto copied = start("files_transfer", download("/srv", "srv", "directory", files_.home() / "down"));
  // A listing may be cut short and marked as truncated, but a copy or a delete of half a folder
  // would pass for the whole, so these two refuse instead.
  EXPECT_EQ(failure(copied, "VALIDATION"), "/srv has too many entries to copy in one transfer.");
  auto deleted = start("files_delete", {{"request", {{"endpoint", endpoint("/")},
                                                     {"items", json::array({item("/srv", "srv", "directory")})}}}});
  EXPECT_EQ(failure(deleted, "VALIDATION"), "/srv has too many entries to delete in one step.");
  auto directory = start("sftp_list_directory", {{"hostId", host_id_}, {"remotePath", "/srv"}});
  // This command answers with a bare array and stops at 200 entries, below the 250 set above, so
  // that option is not what bounds it.
  EXPECT_EQ(success(directory).size(), 200u);
  // The count runs on over the whole test: three READDIRs for each of four commands make 12.
  EXPECT_LE(requests_of_type(12), 3u * 4) << "every one of the four stopped at its limit";
}

// A server that stops answering while the key logs in: the connection's inactivity limit
// ends the wait with its own sentence (no refused key), and a local listing answers
// meanwhile.
class StalledLoginTest : public files_test::SftpHostTest {
 protected:
  // The sleep of 25 seconds far outlasts the 1500 ms limit set below, so it is the limit that ends
  // the wait and not the sleep.
  StalledLoginTest() : SftpHostTest(false, "/bin/sleep 25") {}
};

TEST_F(StalledLoginTest, ALoginThatGetsNoAnswerFailsWithinTheInactivityLimit) {
  // The host key has to be known first, or the connection would not get as far as the key login
  // that the expected sentence names.
  trust("ed25519", "ed25519");
  files_.options().sftp.inactivity_limit = 1500ms;
  const auto since = std::chrono::steady_clock::now();
  auto listed = files_.core().start_call("files_list", json{{"endpoint", endpoint("/")}}.dump());
  // This local listing is asked for after the login was started and before its result is
  // collected, so it has to answer without waiting its turn.
  write_file(files_.home() / "here.txt", "x");
  EXPECT_EQ(files_.ok("files_list", {{"endpoint", local_endpoint(files_.home())}})["entries"].size(), 1u);
  ASSERT_EQ(listed.wait_for(kAnswerBound), std::future_status::ready) << "the login waited without end";
  const Answer answer = listed.get();
  EXPECT_FALSE(answer.ok);
  const auto body = json::parse(answer.body, nullptr, false);
  EXPECT_EQ(body.value("code", ""), "SETUP") << answer.body;
  EXPECT_EQ(body.value("message", ""), "SSH key auth failed: the server did not answer within 1500 ms") << answer.body;
  EXPECT_LT(std::chrono::steady_clock::now() - since, kAnswerBound);
}

TEST_F(ScriptedSftpTest, ShortReadsAndAFileLongerThanListedArriveWhole) {
  // Many short replies take a while, and this test is about the bytes and not the time.
  files_.options().sftp.request_limit = files_test::kUnhurriedLimit;
  set_mode("short");
  const fs::path down = files_.home() / "down";
  auto copied = start("files_transfer", download("/srv/file", "file", "file", down));
  EXPECT_EQ(success(copied)["files"], 1);
  // All 300000 bytes must be there: taking a short read for the end of the file, or stopping at
  // the listed size, would leave the copy too short.
  EXPECT_TRUE(read_file(down / "file") == served_bytes(300000));
}

// A folder's files are taken as listed: no STAT of their own, and a small file costs one
// OPEN, one READ for its bytes and one that sees the end.
TEST_F(ScriptedSftpTest, AFolderDownloadAsksOnlyWhatItsFilesNeed) {
  set_mode("tree");
  const fs::path down = files_.home() / "down";
  auto copied = start("files_transfer", download("/srv", "srv", "directory", down));
  EXPECT_EQ(success(copied)["files"], 5);
  // The contents are checked before the requests are counted, since a download that left bytes out
  // would also ask for little.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(read_file(down / "srv" / ("f" + std::to_string(i))) == served_bytes(5000));
  struct Count {
    int type;
    const char* request;
    std::size_t most;
  };
  // Upper bounds for five files: two READs each make 10, and the CLOSEs are one for each file and
  // one for the folder's own handle. Fewer requests would pass too.
  const Count counts[] = {
      {17, "STAT", 0}, {7, "LSTAT of the selected folder", 1}, {3, "OPEN", 5}, {5, "READ", 2 * 5}, {4, "CLOSE", 5 + 1},
  };
  for (const Count& count : counts) EXPECT_LE(requests_of_type(count.type), count.most) << count.request;
}

// Writes go out without waiting for their answers; one the server refuses still fails
// the upload, also when the file's last write and its CLOSE went out together.
TEST_F(ScriptedSftpTest, ARefusedWriteFailsTheUpload) {
  files_.options().sftp.request_limit = files_test::kUnhurriedLimit;
  set_mode("short");  // WRITE is refused, CLOSE succeeds
  // Ten bytes fit into a single write, whose refusal can arrive together with the CLOSE's success;
  // 3 MiB need many writes, so a refusal can arrive while others are still being sent.
  const struct {
    const char* name;
    std::size_t size;
  } files[] = {{"one-write.txt", 10}, {"many-writes.bin", 3 * 1024 * 1024}};
  for (const auto& file : files) {
    write_file(files_.home() / file.name, std::string(file.size, 'w'));
    auto sent = start("files_transfer", transfer(local_endpoint(""),
                                                 json::array({item(files_.home() / file.name, file.name, "file")}),
                                                 endpoint("/")));
    const std::string message = failure(sent, "SETUP");
    // The refusal may be noticed at a write or only when the file is finished, so the words in
    // between are left open and just the beginning, the file's name and the server's reason are
    // fixed.
    EXPECT_TRUE(message.starts_with("Could not ")) << message;
    EXPECT_TRUE(message.ends_with("/" + std::string(file.name) + ": Failure")) << message;
  }
}

TEST_F(ScriptedSftpTest, ADownloadThatBreaksOffLeavesTheTargetAsItWas) {
  set_mode("half");
  const fs::path down = files_.home() / "down";
  // The old content has to survive, which it can only do if the target is not touched before the
  // download is complete.
  write_file(down / "file", "kept");
  auto copied = start("files_transfer", download("/srv/file", "file", "file", down));
  EXPECT_EQ(failure(copied, "SETUP"), "Could not read /srv/file: the server did not answer within 2 seconds");
  EXPECT_EQ(read_file(down / "file"), "kept");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(down)) ++entries;
  EXPECT_EQ(entries, 1u) << "no partial file is left beside it";
}

}  // namespace
}  // namespace korvelt
