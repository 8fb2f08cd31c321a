/*
 * Runs the file commands (list, transfer, delete, make a folder, read) against a test SSH server
 * and checks their JSON answers, their error sentences and what ends up on disk. The served folder
 * remote_ is also reachable through std::filesystem, so tests plant files and links there directly
 * and inspect results without going through SFTP. Most tests call trust() first, because a host
 * with an unknown key is refused. Commands go through files_.ok or files_.error, which check the
 * outcome and hand back the result or the message; one test near the end drives an SFTP session
 * directly instead.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <thread>

#include "records/inventory_inputs.h"
#include "services/keyring/chunk_manifest.h"
#include "services/files/sftp_files.h"
#include "services/ssh/host_key.h"
#include "storage/app_state.h"
#include "storage/repositories/hosts_repository.h"
#include "storage/repositories/known_hosts_repository.h"
#include "tests/support/sshd_fixture.h"
#include "tests/unit/files_test_fixture.h"
#include "tests/unit/sftp_host_test_fixture.h"

namespace korvelt {
namespace {

using files_test::FilesCore;
using files_test::item;
using files_test::local_endpoint;
using files_test::pattern_bytes;
using files_test::read_file;
using files_test::write_file;
using nlohmann::json;
using testing_support::TestSshd;
namespace fs = std::filesystem;

class FilesSftpTest : public files_test::SftpHostTest {};

// The refusal must leave the store as it was. If the key were recorded on the way out, a second
// attempt would find it known and pass without the user having confirmed it.
TEST_F(FilesSftpTest, AnUnknownHostKeyIsRefusedAndNothingIsRecorded) {
  EXPECT_EQ(files_.error("files_list", {{"endpoint", endpoint(remote_)}}, "HOST_KEY"),
            "This host's key is not trusted yet. Connect to it once in a terminal to confirm the key.");
  EXPECT_TRUE(find_known_hosts_by_address(pool(), address())->empty());
}

TEST_F(FilesSftpTest, AChangedKeyIsRefusedAndAStoredOnePasses) {
  // The stored entry has the right address and key type but a fingerprint the server cannot match,
  // so the listing takes the changed-key path and not the unknown-key one. The two differ in error
  // code as well: SETUP here, HOST_KEY for an unknown key.
  ASSERT_TRUE(known_hosts_check_and_record(
      pool(), KnownHostEntry{"old", address(), "ed25519", "SHA256:somethingelse", "ssh-ed25519", 1}));
  EXPECT_EQ(files_.error("files_list", {{"endpoint", endpoint(remote_)}}, "SETUP"),
            "Could not connect to 127.0.0.1:" + std::to_string(sshd_.port()) +
                ": the server's host key does not match the trusted key. If the host key changed, remove it from "
                "Known Hosts and reconnect via terminal SSH.");
  // The mismatching entry goes first, as the error sentence tells the user to do, so that only the
  // trusted key stands for this address when the row count is checked below.
  ASSERT_TRUE(remove_known_host(pool(), "old"));
  trust("ed25519", "ed25519");
  write_file(remote_ / "a.txt", "abc");
  fs::create_directories(remote_ / "dir");
  fs::create_symlink(remote_ / "a.txt", remote_ / "link");
  const json listing = files_.ok("files_list", {{"endpoint", endpoint(remote_)}});
  EXPECT_EQ(listing["path"], remote_.string());
  // The three entries come back as folder, link, file. Plain name order would put a.txt first, so
  // these positions show that the kind decides before the name does.
  ASSERT_EQ(listing["entries"].size(), 3u);
  EXPECT_EQ(listing["entries"][0]["kind"], "directory");
  EXPECT_EQ(listing["entries"][1]["kind"], "symlink");
  // The whole object is compared, so an added or missing key fails too. The size 3 is the length
  // of "abc".
  EXPECT_EQ(listing["entries"][2], json({{"name", "a.txt"}, {"path", (remote_ / "a.txt").string()},
                                         {"kind", "file"}, {"size", 3}}));
  const auto rows = find_known_hosts_by_address(pool(), address());
  // One row means the successful listing updated the trusted entry and did not add a second one
  // for the same address.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_GT(rows->front().last_seen_at, 1);  // a known key only moves its last sighting
}

TEST_F(FilesSftpTest, RoundTripsKeepEveryByteAcrossBufferEdges) {
  trust("ed25519", "ed25519");
  const fs::path local = files_.home() / "up";
  // 131072 is 128 KiB, tested one byte under, exactly and one byte over, where an off-by-one in
  // chunking would show. 0 covers a file with no data at all, and 1000001 is seven full 128 KiB
  // blocks plus 82497 bytes, so a long run ends in a partial block.
  const std::vector<std::size_t> sizes{0, 1, 131071, 131072, 131073, 1000001};
  json items = json::array();
  for (const std::size_t size : sizes) {
    const std::string name = "f" + std::to_string(size);
    write_file(local / name, pattern_bytes(size));
    items.push_back(item((local / name).string(), name, "file"));
  }
  // Neither "new" nor "deep" exists yet, so the upload has to create both before the first file
  // can land.
  const json up = files_.ok("files_transfer", transfer(local_endpoint(""), items, endpoint(remote_ / "new" / "deep")));
  // The count of directories stays 0 although two were created: it covers folders that were
  // copied, not those made to reach the destination. The empty file counts as one of the six.
  EXPECT_EQ(up, json({{"files", 6}, {"directories", 0}, {"skipped", 0}, {"message", nullptr}}));
  json back = json::array();
  for (const std::size_t size : sizes) {
    const std::string name = "f" + std::to_string(size);
    // Compared inside EXPECT_TRUE, with the size as the message, because EXPECT_EQ would print up
    // to a megabyte of binary data on a mismatch.
    EXPECT_TRUE(read_file(remote_ / "new" / "deep" / name) == pattern_bytes(size)) << size;
    back.push_back(item((remote_ / "new" / "deep" / name).string(), name, "file"));
  }
  const fs::path down = files_.home() / "down";
  // The items carry absolute remote paths, so the source endpoint can simply be the root. The
  // files read back are the ones just uploaded, and the local target folder does not exist
  // beforehand.
  EXPECT_EQ(files_.ok("files_transfer", transfer(endpoint("/"), back, local_endpoint(down)))["files"], 6);
  for (const std::size_t size : sizes) {
    EXPECT_TRUE(read_file(down / ("f" + std::to_string(size))) == pattern_bytes(size)) << size;
  }
}

TEST_F(FilesSftpTest, FoldersUploadDownloadAndDeleteWithoutFollowingLinks) {
  trust("ed25519", "ed25519");
  const fs::path tree = files_.home() / "tree";
  write_file(tree / "a.txt", "a");
  write_file(tree / "sub" / "b.txt", "b");
  // The link points at its own ancestor, so an upload that followed it would descend into the same
  // tree again and again.
  fs::create_symlink(tree, tree / "sub" / "loop");
  const json up = files_.ok("files_transfer",
                            transfer(local_endpoint(""), json::array({item(tree, "tree", "directory")}), endpoint(remote_)));
  // The two directories are tree and sub, the two files a.txt and b.txt, and the one skipped entry
  // is the loop link.
  EXPECT_EQ(up, json({{"files", 2}, {"directories", 2}, {"skipped", 1}, {"message", nullptr}}));
  // symlink_status looks at the link itself. A plain exists() follows links and would miss one
  // that was copied but dangles.
  EXPECT_FALSE(fs::exists(fs::symlink_status(remote_ / "tree" / "sub" / "loop")));

  const fs::path down = files_.home() / "down";
  const json got = files_.ok(
      "files_transfer", transfer(endpoint("/"), json::array({item((remote_ / "tree").string(), "tree", "directory")}),
                                 local_endpoint(down)));
  // Nothing is skipped this time, because the upload never created the loop link on the server.
  EXPECT_EQ(got, json({{"files", 2}, {"directories", 2}, {"skipped", 0}, {"message", nullptr}}));
  EXPECT_EQ(read_file(down / "tree" / "sub" / "b.txt"), "b");

  // A link to a folder outside: deleting the tree removes the link, not what it points at.
  write_file(files_.home() / "precious" / "p.txt", "p");
  fs::create_symlink(files_.home() / "precious", remote_ / "tree" / "outside");
  EXPECT_EQ(files_.ok("files_delete", {{"request", {{"endpoint", endpoint("/")},
                                                    {"items", json::array({item((remote_ / "tree").string(), "tree",
                                                                                "directory")})}}}}),
            nullptr);
  // The tree can only disappear if the link inside it was removed as well, since a folder that
  // still holds an entry cannot be removed.
  EXPECT_FALSE(fs::exists(remote_ / "tree"));
  // Had the delete descended through the link, p.txt would be gone. The file lies outside the tree
  // and must survive.
  EXPECT_EQ(read_file(files_.home() / "precious" / "p.txt"), "p");
}

// A link in the local target where a downloaded folder or file goes is refused in a
// sentence, and nothing is written where it points.
TEST_F(FilesSftpTest, ADownloadNeverWritesThroughALinkInItsTarget) {
  trust("ed25519", "ed25519");
  write_file(remote_ / "folder" / "p" / "x.txt", "server's");
  write_file(remote_ / "file" / "p", "server's");
  const fs::path elsewhere = files_.home() / "elsewhere";
  write_file(elsewhere / "p", "mine");
  for (const std::string kind : {"folder", "file"}) {
    // Each kind gets a target folder of its own, because both cases plant a link named p and
    // creating it twice in one place would throw.
    const fs::path down = files_.home() / ("down-" + kind);
    fs::create_directories(down);
    // For the folder case p leads to a directory, for the file case to an existing file, so each
    // link would accept the kind of thing being downloaded if it were followed.
    fs::create_symlink(kind == "folder" ? elsewhere : elsewhere / "p", down / "p");
    const json selected = json::array({item((remote_ / kind / "p").string(), "p", kind == "folder" ? "directory" : "file")});
    EXPECT_EQ(files_.error("files_transfer", transfer(endpoint("/"), selected, local_endpoint(down)), "SETUP"),
              "Could not write " + (down / "p").string() + ": it is a link, and a copy never writes through a link.")
        << kind;
  }
  // x.txt is the content of the downloaded folder and would appear here if the copy had gone
  // through the folder link. The next check covers the file link, where "mine" would have become
  // "server's".
  EXPECT_FALSE(fs::exists(elsewhere / "x.txt"));
  EXPECT_EQ(read_file(elsewhere / "p"), "mine");
}

// A folder nested past the depth limit, as one that names itself would be, fails without
// leaving the empty folders of the refused branch.
TEST_F(FilesSftpTest, ATooDeepFolderLeavesNoEmptyFolders) {
  trust("ed25519", "ed25519");
  fs::path deep = remote_ / "n";
  // The path starts with one n and gains 34 more, giving 35 folders inside each other. write_file
  // then creates the whole chain, since it makes missing parents.
  for (int level = 0; level < 34; ++level) deep /= "n";
  write_file(deep / "f.txt", "x");
  // Gives the top folder a file of its own, so the selection is not just one chain of empty
  // folders with a file at the bottom.
  write_file(remote_ / "n" / "kept.txt", "kept");
  const fs::path down = files_.home() / "down";
  const json selected = json::array({item((remote_ / "n").string(), "n", "directory")});
  EXPECT_EQ(files_.error("files_transfer", transfer(endpoint("/"), selected, local_endpoint(down)), "VALIDATION"),
            "That folder is nested too deeply to copy.");
  // The second n is where the refused branch begins. Its absence shows that no level of the chain
  // was left behind, although the error only arises far below it.
  EXPECT_FALSE(fs::exists(down / "n" / "n"));
}

// The destination's folders are asked for all at once: made where missing, confirmed where
// they stand, and the first level in the way is the one named.
TEST_F(FilesSftpTest, AnUploadMakesOrConfirmsEveryFolderOfItsDestination) {
  trust("ed25519", "ed25519");
  write_file(files_.home() / "f.txt", "x");
  fs::create_directories(remote_ / "kept" / "deeper");
  write_file(remote_ / "kept" / "file", "x");
  struct Row {
    // Each destination is a full path on the server. The last row expects a sentence naming
    // kept/file, the plain file in the way, and not the levels a and b below it.
    fs::path destination;
    std::string failure;  // empty: the file lands there
  };
  // The rows cover a path missing entirely, one that exists in full, one with only its last level
  // missing, and one blocked by a file halfway down.
  const Row rows[] = {
      {remote_ / "new1" / "new2" / "new3", ""},
      {remote_ / "kept" / "deeper", ""},
      {remote_ / "kept" / "deeper" / "new", ""},
      {remote_ / "kept" / "file" / "a" / "b", (remote_ / "kept" / "file").string() + " exists and is not a folder."},
  };
  for (const Row& row : rows) {
    // Adds the destination to the message of any failure inside this pass, including those raised
    // within files_.ok and files_.error.
    SCOPED_TRACE(row.destination.string());
    const json request =
        transfer(local_endpoint(""), json::array({item(files_.home() / "f.txt", "f.txt", "file")}), endpoint(row.destination));
    if (row.failure.empty()) {
      files_.ok("files_transfer", request);
      EXPECT_EQ(read_file(row.destination / "f.txt"), "x");
    } else {
      EXPECT_EQ(files_.error("files_transfer", request, "SETUP"), row.failure);
    }
  }
  // Holds as long as kept/file is still a plain file. It would fail if the upload had replaced
  // that file with a folder to get further down.
  EXPECT_FALSE(fs::exists(remote_ / "kept" / "file" / "a"));
}

TEST_F(FilesSftpTest, MakeFolderAndTheFileThatBlocksAFolderPath) {
  trust("ed25519", "ed25519");
  // The spaces around the name are deliberate: the folder is created as "made", so the command
  // trims the name before using it.
  const json request = {{"request", {{"endpoint", endpoint(remote_)}, {"name", " made "}}}};
  EXPECT_EQ(files_.ok("files_mkdir", request), nullptr);
  EXPECT_TRUE(fs::is_directory(remote_ / "made"));
  // Sending the same request again fails because the folder now exists. Only the start of the
  // sentence is compared, leaving the reason after the colon open.
  EXPECT_TRUE(files_.error("files_mkdir", request, "SETUP").starts_with("Could not create " + (remote_ / "made").string() + ": "));
  write_file(remote_ / "plain", "x");
  write_file(files_.home() / "f.txt", "x");
  EXPECT_EQ(files_.error("files_transfer",
                         transfer(local_endpoint(""), json::array({item(files_.home() / "f.txt", "f.txt", "file")}),
                                  endpoint(remote_ / "plain" / "below")),
                         "SETUP"),
            (remote_ / "plain").string() + " exists and is not a folder.");
}

TEST_F(FilesSftpTest, ReadFileLimitsAndListDirectory) {
  trust("ed25519", "ed25519");
  write_file(remote_ / "ten", "0123456789");
  write_file(remote_ / "bad", "\xff\xfe");
  write_file(remote_ / "big", std::string(70000, 'x'));
  // Builds the arguments for one read. Without a limit maxBytes is left out altogether, so the
  // command falls back on its own default.
  const auto read = [&](const std::string& name, std::optional<int> max) {
    json args = {{"hostId", host_id_}, {"remotePath", (remote_ / name).string()}};
    if (max) args["maxBytes"] = *max;
    return args;
  };
  EXPECT_EQ(files_.ok("sftp_read_file", read("ten", 10)), "0123456789");  // exactly the limit
  // The file has ten bytes, so nine is the largest limit that must still refuse it. Together with
  // the call above this pins the comparison to "larger than", not "at least".
  EXPECT_EQ(files_.error("sftp_read_file", read("ten", 9), "VALIDATION"),
            "File is larger than 9 bytes. Use the terminal for big files.");
  // The caller asks for 100000 bytes, yet the refusal names 64000: a requested limit is lowered to
  // that ceiling. The file's 70000 bytes lie between the two numbers, so it would pass if the
  // request were taken as given.
  EXPECT_EQ(files_.error("sftp_read_file", read("big", 100000), "VALIDATION"),
            "File is larger than 64000 bytes. Use the terminal for big files.");
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the content is refused whatever its
  // length.
  EXPECT_EQ(files_.error("sftp_read_file", read("bad", std::nullopt), "VALIDATION"), "File is not valid UTF-8 text.");
  // Joining an empty name leaves a trailing slash on the folder's path, and this is why the
  // message shows one too.
  EXPECT_EQ(files_.error("sftp_read_file", read("", std::nullopt), "VALIDATION"),
            remote_.string() + "/ is a directory. Open it from the file list instead.");
  // 201 entries are one more than the 200 that come back, so the listing is cut at its cap and
  // does not fail.
  for (int i = 0; i < 201; ++i) write_file(remote_ / "many" / ("n" + std::to_string(i)), "");
  const json listed =
      files_.ok("sftp_list_directory", {{"hostId", host_id_}, {"remotePath", (remote_ / "many").string()}});
  EXPECT_EQ(listed.size(), 200u);
}

TEST_F(FilesSftpTest, RemoteToRemoteCopiesGoThroughAStagingFolderThatIsRemoved) {
  trust("ed25519", "ed25519");
  write_file(remote_ / "src" / "x" / "y.txt", "y");
  const json copy = transfer(endpoint("/"), json::array({item((remote_ / "src").string(), "src", "directory")}),
                             endpoint(remote_ / "copy"));
  // The two directories are src and x. The folder named copy is made as the destination and is not
  // counted.
  EXPECT_EQ(files_.ok("files_transfer", copy), json({{"files", 1}, {"directories", 2}, {"skipped", 0}, {"message", nullptr}}));
  EXPECT_EQ(read_file(remote_ / "copy" / "src" / "x" / "y.txt"), "y");
  // The test's temporary folder is TMPDIR, so a staging folder left behind would be found here by
  // its name prefix.
  EXPECT_EQ(files_test::staging_folders(files_.temp()), 0u);
  // The destination src/x lies within the source src, so the copy would keep meeting its own
  // output.
  const json into_itself = transfer(endpoint("/"), json::array({item((remote_ / "src").string(), "src", "directory")}),
                                    endpoint(remote_ / "src" / "x"));
  EXPECT_EQ(files_.error("files_transfer", into_itself, "VALIDATION"),
            "Cannot copy a folder into itself. Open a different destination folder.");
  const json missing = transfer(endpoint("/"), json::array({item((remote_ / "nope").string(), "nope", "file")}),
                                endpoint(remote_ / "copy2"));
  EXPECT_TRUE(files_.error("files_transfer", missing, "SETUP").starts_with("Could not open " + (remote_ / "nope").string()));
  // Checked again after a failed copy, because cleanup has to happen on the error path as well as
  // after success.
  EXPECT_EQ(files_test::staging_folders(files_.temp()), 0u);
}

TEST_F(FilesSftpTest, EveryOperationClosesItsConnection) {
  trust("ed25519", "ed25519");
  write_file(remote_ / "a.txt", "abc");
  write_file(files_.home() / "up.txt", "up");
  // Polls for up to two seconds, 200 times 10 ms, and stops as soon as no connection is left. The
  // expectation afterwards reports which step left one open.
  const auto expect_closed = [&](const std::string& after) {
    // The server's side goes away a moment after ours.
    for (int i = 0; i < 200 && open_connections() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(open_connections(), 0u) << after;
  };
  for (int i = 0; i < 3; ++i) files_.ok("files_list", {{"endpoint", endpoint(remote_)}});
  expect_closed("three listings");
  // This failure comes after a successful login, so the connection was fully set up and must still
  // be closed on the way out.
  files_.error("files_list", {{"endpoint", endpoint(remote_ / "missing")}}, "SETUP");
  expect_closed("a failed listing");
  files_.ok("files_mkdir", {{"request", {{"endpoint", endpoint(remote_)}, {"name", "made"}}}});
  files_.ok("files_transfer", transfer(local_endpoint(""), json::array({item(files_.home() / "up.txt", "up.txt", "file")}),
                                       endpoint(remote_)));
  files_.ok("files_transfer", transfer(endpoint("/"), json::array({item((remote_ / "a.txt").string(), "a.txt", "file")}),
                                       local_endpoint(files_.home() / "down")));
  files_.ok("sftp_read_file", {{"hostId", host_id_}, {"remotePath", (remote_ / "a.txt").string()}});
  expect_closed("a folder made, an upload, a download and a read");
  // Changing the stored user makes the server reject the login itself. It comes last because later
  // calls in this test could no longer log in.
  ASSERT_TRUE(pool().execute("UPDATE hosts SET username = 'nobody-here' WHERE id = '" + host_id_ + "'"));
  files_.error("files_list", {{"endpoint", endpoint(remote_)}}, "SETUP");
  expect_closed("a refused login");
}

TEST_F(FilesSftpTest, DownloadsSkipAndCountLinksToFoldersAndCopyLinksToFiles) {
  trust("ed25519", "ed25519");
  // The link "up" leads to the folder that contains tree, so following it would come round to tree
  // again. The low limit makes such a loop run into the depth error quickly.
  files_.options().limits.max_depth = 4;
  write_file(remote_ / "tree" / "f.txt", "f");
  fs::create_symlink(remote_, remote_ / "tree" / "up");
  fs::create_symlink(remote_ / "tree" / "f.txt", remote_ / "tree" / "lf");
  const fs::path down = files_.home() / "down";
  const json tree = files_.ok(
      "files_transfer", transfer(endpoint("/"), json::array({item((remote_ / "tree").string(), "tree", "directory")}),
                                 local_endpoint(down)));
  // The files are f.txt and the link lf, copied as the content it points at. The only directory is
  // tree, and "up" is the one skipped entry.
  EXPECT_EQ(tree, json({{"files", 2}, {"directories", 1}, {"skipped", 1}, {"message", nullptr}}));
  EXPECT_EQ(read_file(down / "tree" / "lf"), "f");
  EXPECT_FALSE(fs::exists(fs::symlink_status(down / "tree" / "up")));
  // Selected by itself, a link to a folder is skipped the same way.
  const json link = files_.ok(
      "files_transfer", transfer(endpoint("/"), json::array({item((remote_ / "tree" / "up").string(), "up", "symlink")}),
                                 local_endpoint(files_.home() / "down2")));
  EXPECT_EQ(link, json({{"files", 0}, {"directories", 0}, {"skipped", 1}, {"message", nullptr}}));
  EXPECT_FALSE(fs::exists(files_.home() / "down2" / "up"));
}

// Uses FilesCore without the SSH server fixture. The listener never accepts, but the system
// completes the TCP handshake for it, so the client connects and then waits for a greeting that
// never comes.
TEST(FilesSftpConnectTest, ASilentServerTimesOutUnderTheConnectLimit) {
  FilesCore files;
  // Replaces the five seconds FilesCore sets, so the test ends soon after it starts waiting.
  files.options().sftp.connect_limit = std::chrono::milliseconds(300);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // The port was left at zero, so bind picked a free one. getsockname writes it back into address,
  // and the host record below needs it.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  HostInput input;
  input.label = "Silent";
  input.address = "127.0.0.1";
  input.port = ntohs(address.sin_port);
  input.username = "nobody";
  auto host = create_host(files.core().state().pool, input);
  ASSERT_TRUE(host);
  EXPECT_EQ(files.error("files_list", {{"endpoint", {{"protocol", "sftp"}, {"path", "/"}, {"hostId", host->id}}}},
                        "SETUP"),
            "Connection to 127.0.0.1:" + std::to_string(input.port) + " timed out.");
  ::close(listener);
}

// Two files open on one session: a write and its close take only their own replies, so
// the read-ahead of the other file arrives whole; a file that outlives its session fails
// its calls instead of reaching into a closed channel.
TEST_F(FilesSftpTest, FilesOnOneSessionTakeOnlyTheirOwnRepliesAndEndWithIt) {
  trust("ed25519", "ed25519");
  const std::string content = pattern_bytes(1 << 20);
  write_file(remote_ / "read.bin", content);
  // Built from the same pool, secrets and options the commands use, so the session opens as it
  // would for them while the test keeps hold of the individual file handles.
  const FileServices services{pool(), files_.core().secrets(), files_.options()};
  auto session = sftp_open_for_host(services, host_id_, std::nullopt);
  ASSERT_TRUE(session) << session.error().message;
  auto reading = session->open_for_reading((remote_ / "read.bin").string(), content.size());
  ASSERT_TRUE(reading) << reading.error().text;
  // Holds the single byte of the first read. The loop further down appends the rest, so got ends
  // up as the complete content.
  std::string got(1, '\0');
  ASSERT_EQ(reading->read(got.data(), 1).value_or(0), 1u);  // its reads are now in flight

  auto writing = session->open_for_writing((remote_ / "written.txt").string());
  ASSERT_TRUE(writing) << writing.error().text;
  ASSERT_TRUE(writing->write("written"));
  // Closing has a result of its own, checked apart from the write, because a server can still
  // report an error at that point.
  const auto closed = writing->close();
  ASSERT_TRUE(closed) << closed.error().text;
  EXPECT_EQ(read_file(remote_ / "written.txt"), "written");

  std::string buffer(65536, '\0');
  // A read may return less than the buffer holds, so only a count of zero means the end of the
  // file.
  while (true) {
    auto piece = reading->read(buffer.data(), buffer.size());
    ASSERT_TRUE(piece) << piece.error().text;
    if (*piece == 0) break;
    got.append(buffer.data(), *piece);
  }
  EXPECT_TRUE(got == content) << got.size();

  // The handle is opened while the session is alive. The next block then moves the session into a
  // local that is destroyed at its closing brace, leaving the handle without one.
  auto outliving = session->open_for_reading((remote_ / "read.bin").string(), content.size());
  ASSERT_TRUE(outliving);
  { const SftpSession ended = std::move(*session); }
  const auto after = outliving->read(buffer.data(), buffer.size());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text, "the SFTP session has ended");
  // The kind lets a caller tell an ended session from other failures without comparing text.
  EXPECT_EQ(after.error().kind, SftpError::Kind::kEnded);
}

// A server that lets a connection open no session channel at all.
class NoSessionsSftpTest : public files_test::SftpHostTest {
 protected:
  NoSessionsSftpTest() : SftpHostTest(files_test::SftpPeer::kInternal, {}, 0) {}
};

// The key is trusted, so the failure comes from opening the channel and not from the host key
// check. It must reach the user as a sentence.
TEST_F(NoSessionsSftpTest, ARefusedChannelIsSaidInWords) {
  trust("ed25519", "ed25519");
  EXPECT_EQ(files_.error("files_list", {{"endpoint", endpoint(remote_)}}, "SETUP"),
            "Could not open SSH channel: the server refused another channel on this connection");
}

}  // namespace
}  // namespace korvelt
