// The file commands against an SFTP server of the tests' own over real folders, one that
// applies modes exactly as asked and lists names and links as the file system holds them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/unit/sftp_host_test_fixture.h"

namespace korvelt {
namespace {

using files_test::item;
using files_test::local_endpoint;
using nlohmann::json;
namespace fs = std::filesystem;
using files_test::read_file;
using files_test::write_file;

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class FolderSftpTest : public files_test::SftpHostTest {
 protected:
  FolderSftpTest() : SftpHostTest(files_test::SftpPeer::kFolder) {}

  void SetUp() override {
    SftpHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    trust("ed25519", "ed25519");
  }

  json download(const fs::path& remote, const std::string& kind, const fs::path& into) {
    return transfer(endpoint("/"), json::array({item(remote.string(), remote.filename().string(), kind)}),
                    local_endpoint(into));
  }
};

TEST_F(FolderSftpTest, UploadsAskForModesOnlyTheirOwnerMayWrite) {
  const fs::path tree = files_.home() / "tree";
  write_file(tree / "sub" / "a.txt", "a");
  ::chmod(tree.c_str(), 0777);
  ::chmod((tree / "sub" / "a.txt").c_str(), 0666);
  const json up = files_.ok("files_transfer", transfer(local_endpoint(""), json::array({item(tree, "tree", "directory")}),
                                                       endpoint(remote_ / "made" / "here")));
  EXPECT_EQ(up, json({{"files", 1}, {"directories", 2}, {"skipped", 0}, {"message", nullptr}}));
  EXPECT_EQ(read_file(remote_ / "made" / "here" / "tree" / "sub" / "a.txt"), "a");
  for (const fs::path& folder : {remote_ / "made", remote_ / "made" / "here", remote_ / "made" / "here" / "tree",
                                 remote_ / "made" / "here" / "tree" / "sub"}) {
    EXPECT_EQ(mode_of(folder), 0755u) << folder;
  }
  EXPECT_EQ(mode_of(remote_ / "made" / "here" / "tree" / "sub" / "a.txt"), 0644u);
  files_.ok("files_mkdir", {{"request", {{"endpoint", endpoint(remote_)}, {"name", "new"}}}});
  EXPECT_EQ(mode_of(remote_ / "new"), 0755u);
}

TEST_F(FolderSftpTest, ADownloadOverAPrivateFileKeepsItPrivate) {
  write_file(remote_ / "secret.txt", "new");
  const fs::path down = files_.home() / "down";
  write_file(down / "secret.txt", "old");
  ::chmod((down / "secret.txt").c_str(), 0600);
  files_.ok("files_transfer", download(remote_ / "secret.txt", "file", down));
  EXPECT_EQ(read_file(down / "secret.txt"), "new");
  EXPECT_EQ(mode_of(down / "secret.txt"), 0600u);
}

// A link whose target is gone is skipped and counted like a link to a folder, whether met
// in a folder or selected; the rest of the folder is copied.
TEST_F(FolderSftpTest, ALinkToNothingIsSkippedAndCounted) {
  write_file(remote_ / "tree" / "a.txt", "a");
  fs::create_symlink(remote_ / "tree" / "a.txt", remote_ / "tree" / "to-a");
  fs::create_symlink(remote_ / "nothing", remote_ / "tree" / "gone");
  const fs::path down = files_.home() / "down";
  const json tree = files_.ok("files_transfer", download(remote_ / "tree", "directory", down));
  EXPECT_EQ(tree, json({{"files", 2}, {"directories", 1}, {"skipped", 1}, {"message", nullptr}}));
  EXPECT_EQ(read_file(down / "tree" / "to-a"), "a");
  EXPECT_FALSE(fs::exists(fs::symlink_status(down / "tree" / "gone")));
  for (const char* kind : {"symlink", "file"}) {
    const json link = files_.ok("files_transfer", download(remote_ / "tree" / "gone", kind, down));
    EXPECT_EQ(link, json({{"files", 0}, {"directories", 0}, {"skipped", 1}, {"message", nullptr}})) << kind;
  }
}

// A name that is not UTF-8 reaches the page with U+FFFD in its place: a delete of it is
// refused with a sentence that names it, a copy of it is skipped and counted while the
// rest of the selection is copied, a folder that holds it is copied and deleted whole,
// and an upload that meets such a local name names the file.
TEST_F(FolderSftpTest, ANameThatIsNotUtf8IsNamedWhenItCannotBeReached) {
  write_file(remote_ / "tree" / "caf\xE9.txt", "c");
  const json listing = files_.ok("files_list", {{"endpoint", endpoint(remote_ / "tree")}});
  ASSERT_EQ(listing["entries"].size(), 1u);
  const json entry = listing["entries"][0];
  EXPECT_EQ(entry["name"], "caf\uFFFD.txt");
  const std::string sentence =
      entry["path"].get<std::string>() + " has a name that is not UTF-8 text on the server. Rename it there to copy or delete it.";
  const json selected = json::array({item(entry["path"], entry["name"], entry["kind"])});
  const fs::path down = files_.home() / "down";
  write_file(remote_ / "good.txt", "g");
  const json with_others = json::array({item((remote_ / "good.txt").string(), "good.txt", "file"), selected[0]});
  EXPECT_EQ(files_.ok("files_transfer", transfer(endpoint("/"), with_others, local_endpoint(down))),
            json({{"files", 1},
                  {"directories", 0},
                  {"skipped", 1},
                  {"message", "Skipped because their names cannot be copied: " + entry["path"].get<std::string>() + "."}}));
  EXPECT_EQ(read_file(down / "good.txt"), "g");
  EXPECT_EQ(files_.error("files_delete", {{"request", {{"endpoint", endpoint("/")}, {"items", selected}}}}, "VALIDATION"),
            sentence);

  const json tree = files_.ok("files_transfer", download(remote_ / "tree", "directory", down));
  EXPECT_EQ(tree["files"], 1);
  EXPECT_EQ(read_file(down / "tree" / "caf\xE9.txt"), "c");
  EXPECT_EQ(files_.error("files_transfer", transfer(local_endpoint(""), json::array({item(down / "tree", "tree", "directory")}),
                                                    endpoint(remote_ / "up")),
                         "VALIDATION"),
            "A local file name could not be sent over SFTP: " + (down / "tree").string() + "/caf\uFFFD.txt");
  files_.ok("files_delete", {{"request", {{"endpoint", endpoint("/")},
                                          {"items", json::array({item((remote_ / "tree").string(), "tree", "directory")})}}}});
  EXPECT_FALSE(fs::exists(remote_ / "tree"));
}

}  // namespace
}  // namespace korvelt
