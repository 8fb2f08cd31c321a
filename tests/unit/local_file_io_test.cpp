#include "services/files/local_file_io.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "base/unique_fd.h"
#include "services/files/partial_files.h"
#include "tests/unit/files_test_fixture.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using files_test::read_file;
using files_test::write_file;

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

int errno_of(const LocalFileResult<void>& done) { return done ? 0 : done.error().error_number; }

class LocalTargetFileTest : public ::testing::Test {
 protected:
  LocalTargetFileTest() : dir_(files_test::make_private_dir("target-file")) {}
  ~LocalTargetFileTest() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Over a file or at a new name, unnamed or named temporary: nothing half written is ever
// seen at the name, and a copy given up leaves the folder as it was.
TEST_F(LocalTargetFileTest, ATargetAppearsWholeOnlyWhenFinished) {
  for (const bool replacing : {true, false}) {
    for (const bool unnamed : {true, false}) {
      const std::string row = std::string(replacing ? "over a file" : "new name") + (unnamed ? ", unnamed" : ", named");
      const fs::path folder = dir_ / row;
      fs::create_directories(folder);
      if (replacing) write_file(folder / "t", "old");
      const std::size_t before = entries_in(folder);
      const auto seen = [&] { return fs::exists(folder / "t") ? read_file(folder / "t") : std::string("nothing"); };
      const std::string was = seen();
      {
        LocalTargetFile out(TargetFileOptions{.unnamed = unnamed});
        ASSERT_EQ(errno_of(out.create(folder / "t")), 0) << row;
        ASSERT_EQ(errno_of(out.write("new, half")), 0) << row;
        EXPECT_EQ(seen(), was) << row << ": the name shows nothing of it while it is written";
      }  // given up without finishing
      EXPECT_EQ(seen(), was) << row;
      EXPECT_EQ(entries_in(folder), before) << row << ": nothing partial is left beside it";

      LocalTargetFile out(TargetFileOptions{.unnamed = unnamed});
      ASSERT_EQ(errno_of(out.create(folder / "t")), 0) << row;
      ASSERT_EQ(errno_of(out.write("new")), 0) << row;
      ASSERT_EQ(errno_of(out.finish()), 0) << row;
      EXPECT_EQ(read_file(folder / "t"), "new") << row;
      EXPECT_EQ(entries_in(folder), 1u) << row;
    }
  }
}

// A name that held nothing when the copy began and is taken before it ends (by another
// program's file, a link or a folder) is left as that program made it: only a name that
// was looked at is replaced, and nothing is written through a link put there meanwhile.
TEST_F(LocalTargetFileTest, ANewNameTakenWhileItIsWrittenIsLeftAsItIs) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> take;
    std::function<bool(const fs::path&)> unchanged;
  };
  const fs::path elsewhere = dir_ / "elsewhere";
  write_file(elsewhere, "precious");
  const Row rows[] = {
      {"a file", [](const fs::path& at) { write_file(at, "theirs"); },
       [](const fs::path& at) { return read_file(at) == "theirs"; }},
      {"a link", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); },
       [&](const fs::path& at) { return fs::is_symlink(at) && fs::read_symlink(at) == elsewhere; }},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); },
       [](const fs::path& at) { return fs::is_directory(fs::symlink_status(at)) && fs::is_empty(at); }},
  };
  for (const Row& row : rows) {
    for (const bool unnamed : {true, false}) {
      const fs::path folder = dir_ / (std::string(row.what) + (unnamed ? " unnamed" : " named"));
      fs::create_directories(folder);
      LocalTargetFile out(TargetFileOptions{.unnamed = unnamed});
      ASSERT_EQ(errno_of(out.create(folder / "t")), 0) << row.what;
      ASSERT_EQ(errno_of(out.write("ours")), 0) << row.what;
      row.take(folder / "t");
      EXPECT_EQ(errno_of(out.finish()), EEXIST) << row.what << (unnamed ? ", unnamed" : ", named");
      EXPECT_TRUE(row.unchanged(folder / "t")) << row.what << (unnamed ? ", unnamed" : ", named");
      EXPECT_EQ(entries_in(folder), 1u) << row.what << ": our file went";
    }
  }
  EXPECT_EQ(read_file(elsewhere), "precious");
}

TEST_F(LocalTargetFileTest, ALinkOrFolderInTheWayIsRefusedWithItsKindAndPath) {
  write_file(dir_ / "elsewhere", "precious");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  using Kind = LocalFileError::Kind;
  struct Case {
    const char* why;
    std::function<LocalFileResult<void>()> act;
    Kind kind;
    int error_number;
    fs::path path;
  };
  LocalTargetFile target;
  LocalSourceFile source;
  const std::vector<Case> cases = {
      {"a target that is a link", [&] { return target.create(dir_ / "link"); }, Kind::kLink, ELOOP, dir_ / "link"},
      {"a target that is a folder", [&] { return target.create(dir_ / "folder"); }, Kind::kInTheWay, EISDIR,
       dir_ / "folder"},
      {"a target in a folder that is not there", [&] { return target.create(dir_ / "gone" / "t"); }, Kind::kMissing,
       ENOENT, dir_ / "gone"},
      {"a source that is a link", [&] { return source.open(dir_ / "link"); }, Kind::kLink, ELOOP, dir_ / "link"},
      {"a source that is a folder", [&] { return source.open(dir_ / "folder"); }, Kind::kInTheWay, EISDIR,
       dir_ / "folder"},
      {"a source that is not there", [&] { return source.open(dir_ / "missing"); }, Kind::kMissing, ENOENT,
       dir_ / "missing"},
  };
  for (const auto& c : cases) {
    const auto done = c.act();
    ASSERT_FALSE(done) << c.why;
    EXPECT_EQ(done.error().kind, c.kind) << c.why;
    EXPECT_EQ(done.error().error_number, c.error_number) << c.why;
    EXPECT_EQ(done.error().path, c.path) << c.why;
  }
  EXPECT_EQ(read_file(dir_ / "elsewhere"), "precious");
  EXPECT_EQ(entries_in(dir_), 3u);
}

struct stat stat_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

mode_t mode_of(const fs::path& path) { return stat_of(path).st_mode & 07777; }

// The errno of the first failure, 0 when the file was written.
int write_whole(const fs::path& path, const std::string& bytes, const TargetFileOptions& options = {}) {
  LocalTargetFile out(options);
  auto done = out.create(path);
  if (done) done = out.write(bytes);
  if (done) done = out.finish();
  return errno_of(done);
}

// Runs `body` in a child process, as an ordinary user when the test runs as root (where
// permissions would not bite); its exit status, or -1 when it did not exit.
int in_child(const std::function<int()>& body, bool as_nobody = false) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (as_nobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LocalTargetFileTest, AReplacedFileKeepsItsModeAndItsLinks) {
  const mode_t saved = ::umask(022);
  for (const mode_t mode : {0600, 0640, 0755, 0444}) {
    const fs::path target = dir_ / ("m" + std::to_string(mode));
    write_file(target, "old");
    ::chmod(target.c_str(), mode);
    EXPECT_EQ(write_whole(target, "new"), 0) << std::oct << mode;
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
  }
  EXPECT_EQ(write_whole(dir_ / "fresh", "new"), 0);
  EXPECT_EQ(mode_of(dir_ / "fresh"), 0644u) << "a new file is made as the umask says";

  write_file(dir_ / "linked", "old");
  fs::create_hard_link(dir_ / "linked", dir_ / "other-name");
  const ino_t inode = stat_of(dir_ / "linked").st_ino;
  EXPECT_EQ(write_whole(dir_ / "linked", "new, longer"), 0);
  EXPECT_EQ(read_file(dir_ / "other-name"), "new, longer") << "both names still share one file";
  EXPECT_EQ(stat_of(dir_ / "linked").st_ino, inode);
  ::umask(saved);
  EXPECT_EQ(entries_in(dir_), 7u) << "no temporary is left";
}

TEST_F(LocalTargetFileTest, AReplacedFileKeepsItsOwnerWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file that another user owns";
  write_file(dir_ / "theirs", "old");
  ASSERT_EQ(::chown((dir_ / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(write_whole(dir_ / "theirs", "new"), 0);
  EXPECT_EQ(stat_of(dir_ / "theirs").st_uid, 65534u);
  EXPECT_EQ(stat_of(dir_ / "theirs").st_gid, 65534u);
}

// Nobody else may read the bytes while they are written: an unnamed temporary has no
// name at all, a named one is 0600.
TEST_F(LocalTargetFileTest, TheTemporaryIsPrivateWhileItIsWritten) {
  const mode_t saved = ::umask(0);
  for (const bool unnamed : {true, false}) {
    const fs::path folder = dir_ / (unnamed ? "unnamed" : "named");
    fs::create_directories(folder);
    LocalTargetFile out(TargetFileOptions{.unnamed = unnamed});
    ASSERT_EQ(errno_of(out.create(folder / "t")), 0);
    ASSERT_EQ(errno_of(out.write("secret")), 0);
    std::size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      ++seen;
      EXPECT_TRUE(is_partial_file_name(entry.path().filename().string())) << entry.path();
      EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
    }
    EXPECT_EQ(seen, unnamed ? 0u : 1u);
    ASSERT_EQ(errno_of(out.finish()), 0);
    EXPECT_EQ(mode_of(folder / "t"), 0666u) << "once in place, the file has its own mode";
  }
  ::umask(saved);
}

TEST_F(LocalTargetFileTest, ACopyCutOffByACrashLeavesNothingBeside) {
  for (const bool replacing : {true, false}) {
    const fs::path folder = dir_ / (replacing ? "over a file" : "new name");
    fs::create_directories(folder);
    if (replacing) write_file(folder / "t", "old");
    const int status = in_child([&] {
      LocalTargetFile out;
      if (errno_of(out.create(folder / "t")) != 0 || errno_of(out.write(std::string(1 << 20, 'x'))) != 0) return 1;
      ::kill(::getpid(), SIGKILL);
      return 2;
    });
    EXPECT_EQ(status, -1) << "the child was killed while writing";
    if (replacing) {
      EXPECT_EQ(read_file(folder / "t"), "old");
    }
    EXPECT_EQ(entries_in(folder), replacing ? 1u : 0u) << folder;
  }
}

// A file anyone may write, in a folder only root may change: no temporary can go beside
// it, so it is written in place.
TEST_F(LocalTargetFileTest, AWritableFileInAFolderWeMayNotWriteIsWrittenInPlace) {
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path folder = dir_ / "closed";
  write_file(folder / "t", "old");
  ::chmod((folder / "t").c_str(), 0666);
  ::chmod(folder.c_str(), 0555);
  const int status = in_child([&] { return write_whole(folder / "t", "new"); }, true);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(status, 0) << "errno of the failed write";
  EXPECT_EQ(read_file(folder / "t"), "new");
  EXPECT_EQ(mode_of(folder / "t"), 0666u);
  EXPECT_EQ(entries_in(folder), 1u);
}

class PartialFilesTest : public LocalTargetFileTest {
 protected:
  // A file as a crashed copy leaves it, with our mark unless `marked` is false.
  fs::path make(const std::string& name, bool old = true, bool marked = true) {
    write_file(dir_ / name, "left");
    if (marked) {
      const UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
      EXPECT_EQ(mark_partial_file(fd.get()), 0);
    }
    if (old) age(dir_ / name);
    return dir_ / name;
  }
  static void age(const fs::path& path) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
};

TEST_F(PartialFilesTest, OnlyOurOwnStaleTemporariesAreRemoved) {
  const std::string uuid = "0d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f";
  const std::string ours = std::string(kPartialFilePrefix) + uuid;
  const fs::path stale = make(ours);
  const fs::path fresh = make(std::string(kPartialFilePrefix) + "1d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f", false);
  const fs::path locked = make(std::string(kPartialFilePrefix) + "2d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f");
  UniqueFd holder(::open(locked.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  const fs::path linked = make(std::string(kPartialFilePrefix) + "3d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f");
  fs::create_hard_link(linked, dir_ / "keeps-a-name");
  const fs::path link = dir_ / (std::string(kPartialFilePrefix) + "4d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f");
  fs::create_symlink(make("link-target"), link);
  age(link);
  fs::create_directory(dir_ / (std::string(kPartialFilePrefix) + "5d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f"));
  const fs::path others[] = {
      make(std::string(kPartialFilePrefix) + "7d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f", true, false),  // a download's
      make(".korvelt-partial-not-a-uuid"),
      make("korvelt-partial-" + uuid),
      make(std::string(kPartialFilePrefix) + "0D4C4B8E-2A63-4C1E-9F7E-5A2B8C1D3E4F"),
      make(ours + ".txt"),
  };
  if (::geteuid() == 0) {
    const fs::path theirs = make(std::string(kPartialFilePrefix) + "6d4c4b8e-2a63-4c1e-9f7e-5a2b8c1d3e4f");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  const std::size_t before = entries_in(dir_);
  EXPECT_EQ(remove_stale_partial_files(dir_, std::chrono::minutes(1)), 1u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(entries_in(dir_), before - 1);
  for (const fs::path& kept : {fresh, locked, linked, link}) EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  for (const fs::path& kept : others) EXPECT_TRUE(fs::exists(kept)) << kept;
}

// Where no unnamed temporary can be made, a crash leaves a named one; the next copy into
// that folder removes it.
TEST_F(PartialFilesTest, TheNextCopyIntoAFolderRemovesWhatACrashLeft) {
  const TargetFileOptions named{.unnamed = false};
  const int status = in_child([&] {
    LocalTargetFile out(named);
    if (errno_of(out.create(dir_ / "t")) != 0 || errno_of(out.write("half")) != 0) return 1;
    ::kill(::getpid(), SIGKILL);
    return 2;
  });
  ASSERT_EQ(status, -1);
  ASSERT_EQ(entries_in(dir_), 1u) << "the crash left its temporary";
  age(fs::directory_iterator(dir_)->path());
  EXPECT_EQ(write_whole(dir_ / "next", "new", named), 0);
  EXPECT_EQ(entries_in(dir_), 1u);
  EXPECT_EQ(read_file(dir_ / "next"), "new");
}

}  // namespace
}  // namespace korvelt
