// The local folder as git reports it, where git or the folder fails the reader: a folder
// that is gone, a git that is not on PATH, a log longer than its limit, and a path that
// looks like an option.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "services/deploy/git_local.h"
#include "tests/support/log_capture.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/temp_dir.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using testing_support::run_command;

// Single quotes keep a path with spaces one word in the shell line. The path must hold no single
// quote itself, because nothing here escapes one.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A repository on main whose newest commit of `commits` empty ones has the message "c{commits}".
void make_commits(const fs::path& repo, int commits) {
  // One fast-import reads all commits from a single stream, so 51 commits cost one git process and
  // not 51. No commit names a parent: fast-import takes the branch's current tip, which chains
  // them in order.
  std::string stream;
  for (int i = 1; i <= commits; ++i) {
    // The commit time is i seconds after the epoch, so a higher number is also a later commit and
    // c51 is the newest by date as well as by ancestry.
    stream += "commit refs/heads/main\ncommitter t <t@e> " + std::to_string(i) + " +0000\ndata <<END\nc" +
              std::to_string(i) + "\nEND\n\n";
  }
  // The unnamed stream is flushed and closed at the end of this statement, so git reads the whole
  // file in the next one.
  std::ofstream(repo / ".stream") << stream;
  // A failed ASSERT returns from this helper only, not from the calling test. The stream file is
  // removed so that it does not stay behind as an untracked file.
  ASSERT_TRUE(run_command("git -C " + quoted(repo) + " init -q -b main && git -C " + quoted(repo) +
                          " fast-import --quiet < " + quoted(repo / ".stream") + " && rm " + quoted(repo / ".stream")));
}

// A repository whose committed file "-n.txt" has a change not yet committed.
void make_change_to_an_option_like_name(const fs::path& repo) {
  // The identity comes with the command, so the commit also works on a machine where git has no
  // user configured.
  const std::string git = "git -C " + quoted(repo) + " -c user.name=t -c user.email=t@e ";
  ASSERT_TRUE(run_command(git + "init -q -b main"));
  std::ofstream(repo / "-n.txt") << "first\n";
  ASSERT_TRUE(run_command(git + "add -- -n.txt && " + git + "commit -q -m one"));
  // Written after the commit, so the diff against it has the added line "+changed" that the table
  // looks for.
  std::ofstream(repo / "-n.txt") << "changed\n";
}

// PATH replaced for the life of the object.
class PathSetting {
 public:
  // PATH must be set, since a std::string cannot be made from a null pointer. Without a value PATH
  // stays as it is.
  explicit PathSetting(std::optional<std::string> path) : saved_(::getenv("PATH")) {
    if (path) ::setenv("PATH", path->c_str(), 1);
  }
  ~PathSetting() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

class LocalGitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("git");
    fs::create_directories(dir_ / "no-git");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(LocalGitTest, FailuresOfTheFolderAndOfGitEndAsTheReaderSays) {
  struct Case {
    const char* why;
    const char* folder;
    // Null leaves the folder uncreated, which is how the first row gets a missing path.
    void (*make)(const fs::path&);
    bool git_on_path;
    std::vector<std::string> diff_paths;
    std::optional<std::string> refusal;  // status and diff alike
    bool repository;
    std::size_t log_entries;
    std::string newest_entry_ends;
    std::string diff_holds;
    // Counts the warnings of the status call and the diff call together.
    std::size_t launch_warnings;
  };
  const Case cases[] = {
      {"a folder that does not exist: both refuse before any git starts", "gone", nullptr, true, {},
       "Local path does not exist.", false, 0, "", "", 0},
      {"git not on PATH: no repository, no diff, one warning per git that could not start", "absent",
       [](const fs::path& repo) { make_commits(repo, 1); }, false, {}, std::nullopt, false, 0, "", "", 2},
      {"more commits than the log takes: the newest 50", "long", [](const fs::path& repo) { make_commits(repo, 51); },
       true, {}, std::nullopt, true, 50, " c51", "", 0},
      {"a path that begins with \"-\" is a path after \"--\", not an option", "dash", make_change_to_an_option_like_name,
       true, {"-n.txt"}, std::nullopt, true, 1, " one", "+changed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path folder = dir_ / c.folder;
    if (c.make != nullptr) {
      fs::create_directories(folder);
      c.make(folder);
    }
    testing_support::LogCapture capture;
    // Comes after make, which needs a working git to build the repository. The destructor puts
    // PATH back at the end of each round, also on an early return or continue, so the next row
    // finds git again.
    const PathSetting path(c.git_on_path ? std::nullopt : std::optional<std::string>((dir_ / "no-git").string()));
    const auto status = read_local_git_status(folder.string());
    const auto diff = local_git_diff(folder.string(), c.diff_paths);
    // Checked before the refusal branch, so a refused row also shows that no launch failed.
    EXPECT_EQ(capture.matching("failed to launch git").size(), c.launch_warnings);
    if (c.refusal) {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error(), AppError::validation(*c.refusal));
      ASSERT_FALSE(diff.has_value());
      EXPECT_EQ(diff.error(), AppError::validation(*c.refusal));
      continue;
    }
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->repository, c.repository);
    EXPECT_EQ(status->note, c.repository ? std::nullopt : std::optional<std::string>("Path is not a Git repository."));
    ASSERT_EQ(status->log.size(), c.log_entries);
    if (c.log_entries > 0) {
      EXPECT_TRUE(status->log.front().ends_with(c.newest_entry_ends)) << status->log.front();
    }
    ASSERT_TRUE(diff.has_value()) << diff.error();
    // An empty expectation has to be compared: searching for an empty text would succeed in any
    // diff.
    if (c.diff_holds.empty()) {
      EXPECT_EQ(*diff, "");
    } else {
      EXPECT_NE(diff->find(c.diff_holds), std::string::npos) << *diff;
    }
  }
}

// The folder exists here, so the missing git is the one cause left for the error.
TEST_F(LocalGitTest, AGitThatCannotStartIsASetupFailure) {
  const PathSetting path((dir_ / "no-git").string());
  const auto out = run_git(dir_.string(), {"status"});
  ASSERT_FALSE(out.has_value()) << *out;
  EXPECT_EQ(out.error(), AppError::setup("Git is not available on PATH."));
}

}  // namespace
}  // namespace korvelt
