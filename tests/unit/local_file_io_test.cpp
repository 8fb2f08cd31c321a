#include "services/files/local_file_io.h"

#include <gtest/gtest.h>

#include <cerrno>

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

class LocalTargetFileTest : public ::testing::Test {
 protected:
  LocalTargetFileTest() : dir_(files_test::make_private_dir("target-file")) {}
  ~LocalTargetFileTest() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(LocalTargetFileTest, ATargetAppearsWholeOnlyWhenFinished) {
  write_file(dir_ / "t", "old");
  {
    LocalTargetFile out;
    ASSERT_EQ(out.create(dir_ / "t"), 0);
    ASSERT_EQ(out.write("new, half"), 0);
    EXPECT_EQ(read_file(dir_ / "t"), "old") << "the target is untouched while it is written";
  }  // given up without finishing
  EXPECT_EQ(read_file(dir_ / "t"), "old");
  EXPECT_EQ(entries_in(dir_), 1u) << "nothing partial is left beside it";

  LocalTargetFile out;
  ASSERT_EQ(out.create(dir_ / "t"), 0);
  ASSERT_EQ(out.write("new"), 0);
  ASSERT_EQ(out.finish(), 0);
  EXPECT_EQ(read_file(dir_ / "t"), "new");
  EXPECT_EQ(entries_in(dir_), 1u);
}

TEST_F(LocalTargetFileTest, ALinkOrFolderInTheWayIsRefused) {
  write_file(dir_ / "elsewhere", "precious");
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  LocalTargetFile through_link;
  EXPECT_EQ(through_link.create(dir_ / "link"), ELOOP);
  LocalTargetFile onto_folder;
  EXPECT_EQ(onto_folder.create(dir_ / "folder"), EISDIR);
  EXPECT_EQ(read_file(dir_ / "elsewhere"), "precious");
  EXPECT_EQ(entries_in(dir_), 3u);
}

}  // namespace
}  // namespace korvelt
