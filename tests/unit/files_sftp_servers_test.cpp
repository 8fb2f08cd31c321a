/*
 * Copies files between a local folder and a real SSH server, once for each row of a table that
 * pairs a server with a set of files and a direction. The row first decides which server the
 * fixture starts, then on which side the source files are written. One transfer command does the
 * copying, and the result is read straight from the disk, which works for the remote side too
 * because the server runs on the same machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/files_test_fixture.h"
#include "tests/unit/sftp_host_test_fixture.h"

namespace korvelt {
namespace {

using files_test::files_of;
using files_test::item;
using files_test::local_endpoint;
using files_test::read_file;
using files_test::Shape;
using files_test::SftpPeer;
using files_test::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

enum class Direction { kUp, kDown };

// One row of the table; the name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct ServerCase {
  const char* name;
  SftpPeer server;
  Shape shape;
  Direction direction;
  int receive_window = 0;  // dropbear's, when set
};

// GoogleTest finds this by its name and argument type, and prints a failing row by its name
// instead of its raw bytes.
void PrintTo(const ServerCase& row, std::ostream* out) { *out << row.name; }

std::unique_ptr<testing_support::TestSshServer> server_for(const ServerCase& row) {
  if (row.server == SftpPeer::kDropbear) {
    testing_support::DropbearOptions options;
    options.receive_window = row.receive_window;
    return std::make_unique<testing_support::TestDropbear>(options);
  }
  return std::make_unique<testing_support::TestSshd>();
}

class SftpServersTest : public files_test::SftpHostTest, public ::testing::WithParamInterface<ServerCase> {
 protected:
  // GetParam is static, so it can be called here although the base class that offers it is
  // constructed after SftpHostTest.
  SftpServersTest() : SftpHostTest(server_for(GetParam())) {}
};

TEST_P(SftpServersTest, EveryByteArrivesOnTheFarSide) {
  const ServerCase& row = GetParam();
  trust("ed25519", "ed25519");
  const bool up = row.direction == Direction::kUp;
  const fs::path source_root = up ? files_.home() / "source" : remote_ / "source";
  const fs::path target = up ? remote_ / "target" : files_.home() / "target";
  // Only the target itself is made beforehand; folders below it have to come from the transfer.
  fs::create_directories(target);
  const auto files = files_of(row.shape);
  for (const auto& [path, bytes] : files) write_file(source_root / path, bytes);

  const json source = up ? local_endpoint("") : endpoint("/");
  const json destination = up ? endpoint(target) : local_endpoint(target);
  // The large file is selected by itself and lands directly in the target, while the other shape
  // is sent as a folder and arrives under target/source.
  const json items = row.shape == Shape::kLargeFile
                         ? json::array({item((source_root / "f32m.bin").string(), "f32m.bin", "file")})
                         : json::array({item(source_root.string(), "source", "directory")});
  const json result = files_.ok("files_transfer", transfer(source, items, destination));
  EXPECT_EQ(result["files"], files.size());

  const fs::path arrived = row.shape == Shape::kLargeFile ? target : target / "source";
  for (const auto& [path, bytes] : files) {
    // Stops at the first file that differs, and names it without printing its bytes.
    ASSERT_TRUE(read_file(arrived / path) == bytes) << path;
  }
}

const ServerCase kServerCases[] = {
    {"InternalLargeFileUp", SftpPeer::kInternal, Shape::kLargeFile, Direction::kUp},
    {"InternalLargeFileDown", SftpPeer::kInternal, Shape::kLargeFile, Direction::kDown},
    {"InternalManyFilesUp", SftpPeer::kInternal, Shape::kManyFiles, Direction::kUp},
    {"InternalManyFilesDown", SftpPeer::kInternal, Shape::kManyFiles, Direction::kDown},
    {"DropbearLargeFileUp", SftpPeer::kDropbear, Shape::kLargeFile, Direction::kUp},
    {"DropbearLargeFileDown", SftpPeer::kDropbear, Shape::kLargeFile, Direction::kDown},
    {"DropbearManyFilesUp", SftpPeer::kDropbear, Shape::kManyFiles, Direction::kUp},
    {"DropbearManyFilesDown", SftpPeer::kDropbear, Shape::kManyFiles, Direction::kDown},
    // However small the server's window, no write waits for a grant it already has.
    {"DropbearSmallWindowLargeFileUp", SftpPeer::kDropbear, Shape::kLargeFile, Direction::kUp, 8192},
};

INSTANTIATE_TEST_SUITE_P(Servers, SftpServersTest, ::testing::ValuesIn(kServerCases),
                         [](const ::testing::TestParamInfo<ServerCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace korvelt
