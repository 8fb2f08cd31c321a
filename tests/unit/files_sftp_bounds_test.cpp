// The file commands against SFTP servers whose listings or files would never end, whose
// replies come slowly, in tiny pieces or garbled, and that refuse in ways the user must
// be told: each command ends with its sentence within its limit, and other commands
// answer meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "tests/unit/scripted_sftp_test_fixture.h"

namespace korvelt {
namespace {

using files_test::item;
using files_test::kAnswerBound;
using files_test::kUnhurriedLimit;
using files_test::local_endpoint;
using files_test::read_file;
using files_test::served_bytes;
using files_test::write_file;
using nlohmann::json;
using testing_support::Answer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ScriptedSftpTest = files_test::ScriptedSftpTest;

// Adds two ways to look at the server from outside to the scripted fixture: waiting until a
// request has arrived, and reading from its log how many READs were open together.
class SftpBoundsTest : public ScriptedSftpTest {
 protected:
  // Polls every 10 ms for at most 3000 rounds, about 30 seconds. The ASSERT leaves only this
  // helper, so a test goes on after a miss, with the failure recorded.
  void wait_for_requests(int type, std::size_t count) {
    for (int i = 0; i < 3000 && requests_of_type(type) < count; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(requests_of_type(type), count) << "the server never received request " << type;
  }

  // The home folder must hold nothing else when this runs, as exactly one entry is expected.
  // Calling it twice is fine: the same file is written again and the count stays at one.
  void expect_local_listing_answers() {
    write_file(files_.home() / "here.txt", "x");
    EXPECT_EQ(files_.ok("files_list", {{"endpoint", local_endpoint(files_.home())}})["entries"].size(), 1u);
  }

  // The most READs the server held unanswered at once.
  std::size_t most_reads_in_flight() const {
    // Stays 0 when the log has no such line. The prefix is ten characters long, so "in flight 37"
    // is read as 37.
    std::size_t most = 0;
    for (const auto& line : server_log()) {
      if (line.starts_with("in flight ")) most = std::max<std::size_t>(most, std::stoul(line.substr(10)));
    }
    return most;
  }
};

TEST_F(SftpBoundsTest, ListingsThatWouldNeverEndStopWithinTheirLimits) {
  // With requests given plenty of time, the listing limit is the one that can end the dripping
  // folder below.
  files_.options().sftp.request_limit = kUnhurriedLimit;
  files_.options().sftp.listing_limit = 1500ms;
  set_mode("nonames");
  auto empty = start("files_list", {{"endpoint", endpoint("/srv")}});
  const json listing = success(empty);
  ASSERT_TRUE(listing.is_object()) << listing;
  EXPECT_EQ(listing["entries"].size(), 0u);
  EXPECT_EQ(listing["truncated"], false);
  // Type 12 is READDIR. A second one would mean that the client took an empty batch for a pause
  // and asked again, which against this server could go on until the limit.
  EXPECT_EQ(requests_of_type(12), 1u) << "a reply without names ends the folder";

  set_mode("drip 0.2");
  auto dripping = start("files_list", {{"endpoint", endpoint("/srv")}});
  // The local listing must run while the remote one is under way, so the test first waits for its
  // READDIR to arrive.
  wait_for_requests(12, 1);
  expect_local_listing_answers();
  EXPECT_EQ(failure(dripping, "SETUP"), "Could not list /srv: the folder was not listed within 1500 ms");
}

TEST_F(SftpBoundsTest, AFileWithoutEndFailsItsDownloadAndLeavesTheTargetAsItWas) {
  files_.options().sftp.request_limit = kUnhurriedLimit;
  // The allowance is 1048576 bytes. The sentence below names 1049576, which is the allowance and
  // 1000 bytes more, so changing this value changes the expected text as well.
  files_.options().limits.growth_allowance = 1 << 20;
  set_mode("endlessfile");
  const fs::path down = files_.home() / "down";
  // A file already at the target shows both kinds of damage: content overwritten by the endless
  // one, and a target removed when the copy failed.
  write_file(down / "file", "kept");
  auto copied = start("files_transfer", download("/srv/file", "file", "file", down));
  EXPECT_EQ(failure(copied, "SETUP"), "Could not read /srv/file: it grew past 1049576 bytes while it was copied");
  EXPECT_EQ(read_file(down / "file"), "kept");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(down)) ++entries;
  EXPECT_EQ(entries, 1u) << "no partial file is left beside it";
}

// Each DATA reply takes longer than the request limit to come whole, in pieces well
// inside it.
TEST_F(SftpBoundsTest, ASlowLinkThatKeepsSendingIsNotCutOff) {
  // The request limit is not raised here as in the neighbouring tests. With a generous limit the
  // slow replies would fit inside it, and the test would pass even if the limit covered whole
  // replies.
  set_mode("trickle 0.4");
  const fs::path down = files_.home() / "down";
  auto copied = start("files_transfer", download("/srv/file", "file", "file", down));
  EXPECT_EQ(success(copied)["files"], 1);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 40000-byte strings.
  EXPECT_TRUE(read_file(down / "file") == served_bytes(40000));
}

TEST_F(SftpBoundsTest, AServerThatAsksForOneByteReadsGetsReadsOfKiBsAndABoundedWindow) {
  files_.options().sftp.request_limit = kUnhurriedLimit;
  set_mode("tiny");
  const fs::path down = files_.home() / "down";
  auto copied = start("files_transfer", download("/srv/file", "file", "file", down));
  EXPECT_EQ(success(copied)["files"], 1);
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  EXPECT_TRUE(read_file(down / "file") == served_bytes(kSize));
  // 4194304 / 4096 is 1024 reads for the bytes, and one more may find the end of the file.
  // Following the server's wish for single bytes would take over four million.
  EXPECT_LE(requests_of_type(5), kSize / 4096 + 1) << "reads of 4 KiB at least";
  // The two bounds belong together: more than 8 shows that reads are sent ahead of their answers,
  // at most 256 that the number waiting stays limited however small the reads are.
  EXPECT_GT(most_reads_in_flight(), 8u) << "the window grew";
  EXPECT_LE(most_reads_in_flight(), 256u);
}

TEST_F(SftpBoundsTest, FailuresSayWhatTheServerSaid) {
  set_mode("refuse");
  write_file(files_.home() / "up.txt", "up");
  const auto mkdir = [&](const std::string& name) {
    return json{{"request", {{"endpoint", endpoint("/srv")}, {"name", name}}}};
  };
  struct Case {
    const char* what;
    const char* command;
    json args;
    std::string message;
  };
  // The MKDIR cases differ only in the name, which selects the status the server replies with, and
  // each status must come out as its own words. The last case keeps the fixture's request limit,
  // hence the 2 seconds in its sentence.
  const Case cases[] = {
      {"the MKDIR's refusal, not the STAT's", "files_transfer",
       transfer(local_endpoint(""), json::array({item(files_.home() / "up.txt", "up.txt", "file")}), endpoint("/srv")),
       "Could not create remote folder /srv: Permission denied"},
      {"status 9", "files_mkdir", mkdir("s9"), "Could not create /srv/s9: Invalid handle"},
      {"status 10", "files_mkdir", mkdir("s10"), "Could not create /srv/s10: No such path"},
      {"status 11", "files_mkdir", mkdir("s11"), "Could not create /srv/s11: File already exists"},
      {"status 12", "files_mkdir", mkdir("s12"), "Could not create /srv/s12: Write protected"},
      {"a timed-out LSTAT is no answer about the kind", "files_transfer",
       download("/srv/silent", "silent", "directory", files_.home() / "down"),
       "Could not open /srv/silent: the server did not answer within 2 seconds"},
  };
  for (const auto& c : cases) {
    auto answer = start(c.command, c.args);
    EXPECT_EQ(failure(answer, "SETUP"), c.message) << c.what;
  }
}

// About one reply in three is garbled. Every operation ends, with its result or a
// failure's sentence, a local listing answers between them, and the program lives on.
TEST_F(SftpBoundsTest, AServerThatGarblesRepliesFailsOperationsButNeverTheProgram) {
  // A garbled reply can leave a request without a usable answer, so short limits keep 140
  // operations from adding up to a long test.
  files_.options().sftp.request_limit = 500ms;
  files_.options().sftp.listing_limit = 3s;
  set_mode("garble 3");
  write_file(files_.home() / "up.txt", "up");
  // The number picks one of seven kinds by its remainder and also names the download folder, so
  // operations 1 and 8 are both folder downloads but write to down1 and down8 and cannot disturb
  // each other.
  const auto operation = [&](int i) -> std::pair<const char*, json> {
    const fs::path down = files_.home() / ("down" + std::to_string(i));
    switch (i % 7) {
      case 0: return {"files_list", {{"endpoint", endpoint("/srv")}}};
      case 1: return {"files_transfer", download("/srv", "srv", "directory", down)};
      case 2: return {"files_transfer", download("/srv/f1", "f1", "file", down)};
      case 3:
        return {"files_transfer", transfer(local_endpoint(""),
                                           json::array({item(files_.home() / "up.txt", "up.txt", "file")}),
                                           endpoint("/srv/up"))};
      case 4: return {"files_mkdir", {{"request", {{"endpoint", endpoint("/srv")}, {"name", "made"}}}}};
      case 5:
        return {"files_delete",
                {{"request", {{"endpoint", endpoint("/")}, {"items", json::array({item("/srv/d", "d", "directory")})}}}}};
      default: return {"sftp_read_file", {{"hostId", host_id_}, {"remotePath", "/srv/f0"}}};
    }
  };
  // 140 operations in rounds of 7 make 20 rounds, and each round starts every kind once, side by
  // side.
  constexpr int kOperations = 140;
  constexpr int kAtOnce = 7;  // within the server's count of logins it lets wait
  int succeeded = 0;
  int failed = 0;
  for (int first = 0; first < kOperations; first += kAtOnce) {
    std::vector<std::future<Answer>> answers;
    for (int i = first; i < first + kAtOnce; ++i) {
      const auto [command, args] = operation(i);
      answers.push_back(start(command, args));
    }
    // Only the type is checked, not the number of entries, because downloads of this and earlier
    // rounds add folders to the same home.
    EXPECT_EQ(files_.ok("files_list", {{"endpoint", local_endpoint(files_.home())}})["entries"].is_array(), true);
    for (auto& answer : answers) {
      ASSERT_EQ(answer.wait_for(kAnswerBound), std::future_status::ready) << "an operation did not end";
      const Answer got = answer.get();
      // The false turns parse exceptions off, so a body that is not JSON becomes a discarded
      // value, which the object check below reports before value() could throw on it.
      const auto body = json::parse(got.body, nullptr, false);
      if (got.ok) {
        ++succeeded;
        continue;
      }
      ++failed;
      ASSERT_TRUE(body.is_object()) << got.body;
      EXPECT_FALSE(body.value("message", "").empty()) << got.body;
    }
  }
  // Both counts must be above zero: without failures the garbling was never met, and without
  // successes nothing shows that sound replies still work.
  EXPECT_GT(failed, 0);
  EXPECT_GT(succeeded, 0);
}

}  // namespace
}  // namespace korvelt
