/*
 * Runs the file commands and the FTP client against a real pyftpdlib server in a child process,
 * and against a scripted server on a thread. FilesFtpTest serves a folder below the core's own
 * directory, so a test can prepare and inspect the server's side directly on disk while the
 * commands reach it over FTP. Covered are listings, transfers in each direction, deletes, links,
 * names that are not UTF-8 and line breaks in paths. HostileFtpServer records the commands it gets
 * and answers with a false address and bad names.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "services/files/ftp/ftp_client.h"
#include "services/files/ftp/ftp_session.h"
#include "tests/unit/files_test_fixture.h"
#include "tests/support/required_peer.h"

namespace korvelt {
namespace {

using files_test::FilesCore;
using files_test::item;
using files_test::local_endpoint;
using files_test::pattern_bytes;
using files_test::read_file;
using files_test::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

// Port 0 lets the system choose a free port, which the script prints as its only handshake with
// the parent. The flush matters: output to a pipe is buffered, and the parent would wait for the
// line forever. The served folder comes in as the first argument.
constexpr const char* kServerScript = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_user("ann", " pw ", sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPHandler.unicode_errors = "surrogateescape"  # names pass as the file system holds them
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

// pyftpdlib on a free loopback port, serving `root` to the user "ann" (password " pw ").
class TestFtpServer {
 public:
  // Returns once the child has printed its port or has ended. The child's standard output is the
  // pipe; if python3 cannot be started, _exit ends the child without running cleanup that belongs
  // to the parent.
  explicit TestFtpServer(const fs::path& root) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl("/usr/bin/python3", "python3", "-c", kServerScript, root.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end, so a child that dies early shows up as end of file.
    // The line then stays empty and the port stays 0.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (!line.empty()) port_ = static_cast<std::uint16_t>(std::stoi(line));
  }
  // Waiting after the signal reaps the child, so no zombie is left and the server is gone when the
  // destructor returns.
  ~TestFtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // 0 means that the server did not start; SetUp checks this before a test uses the port.
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// The address has blanks around it that must be trimmed before connecting, while those of the
// default password belong to it and must be kept.
json ftp_endpoint(std::uint16_t port, const std::string& path, const std::string& password = " pw ") {
  return {{"protocol", "ftp"}, {"path", path}, {"address", " 127.0.0.1 "}, {"port", port},
          {"username", "ann"}, {"password", password}};
}

json transfer(const json& source, const json& items, const json& destination) {
  return {{"request", {{"source", source}, {"items", items}, {"destination", destination}}}};
}

class FilesFtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = files_.dir() / "ftp-root";
    fs::create_directories(root_);
    server_ = std::make_unique<TestFtpServer>(root_);
    KORVELT_REQUIRE_PEER(server_->port() != 0, "the FTP server (python3-pyftpdlib) did not start");
  }

  // Members are destroyed in reverse order, so the server is stopped before files_, whose
  // directory it serves, goes away.
  FilesCore files_;
  fs::path root_;
  std::unique_ptr<TestFtpServer> server_;
};

// The server's answers have their kind: a missing path, a refusal, each lasting or not.
TEST_F(FilesFtpTest, TheServersAnswersHaveTheirKind) {
  write_file(root_ / "there.txt", "t");
  // Connects without the commands, because the kind of an error is visible only on the client's
  // own result.
  auto client = ftp_connect(FtpTarget{"127.0.0.1", "ann", " pw ", server_->port()}, files_.options().ftp, nullptr);
  ASSERT_TRUE(client) << client.error().message;
  const auto missing = client->remove_file("/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FtpError::Kind::kMissing) << missing.error().text;
  EXPECT_TRUE(missing.error().is_final_answer());
  // A file already has that name, so the server refuses the folder. Like the missing path above,
  // this is a final answer.
  const auto refused = client->make_folder("/there.txt");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_final_answer()) << refused.error().text;
  // Two refusals have not spoiled the session: the same client still deletes a file.
  EXPECT_TRUE(client->remove_file("/there.txt"));
}

TEST_F(FilesFtpTest, ListsMakesFoldersAndSendsThePasswordAsTyped) {
  write_file(root_ / "pub" / "a.txt", "abc");
  fs::create_directories(root_ / "pub" / "Docs");
  // The blanks around the path are trimmed, as the path in the answer shows.
  const json listing = files_.ok("files_list", {{"endpoint", ftp_endpoint(server_->port(), " /pub ")}});
  EXPECT_EQ(listing["path"], "/pub");
  ASSERT_EQ(listing["entries"].size(), 2u);
  // A folder has no size, which is null and not 0.
  EXPECT_EQ(listing["entries"][0], json({{"name", "Docs"}, {"path", "/pub/Docs"}, {"kind", "directory"}, {"size", nullptr}}));
  EXPECT_EQ(listing["entries"][1], json({{"name", "a.txt"}, {"path", "/pub/a.txt"}, {"kind", "file"}, {"size", 3}}));

  // The folder's name is trimmed too: " new " becomes "new" on disk, and asking for "new" again
  // then meets the existing folder.
  EXPECT_EQ(files_.ok("files_mkdir", {{"request", {{"endpoint", ftp_endpoint(server_->port(), "/pub")}, {"name", " new "}}}}),
            nullptr);
  EXPECT_TRUE(fs::is_directory(root_ / "pub" / "new"));
  EXPECT_TRUE(files_.error("files_mkdir", {{"request", {{"endpoint", ftp_endpoint(server_->port(), "/pub")}, {"name", "new"}}}},
                           "SETUP")
                  .starts_with("Could not create FTP folder /pub/new: 550"));
  // "pw" differs from the real password only by its blanks. The refused login shows that they are
  // sent as typed.
  EXPECT_TRUE(files_.error("files_list", {{"endpoint", ftp_endpoint(server_->port(), "/", "pw")}}, "SETUP")
                  .starts_with("FTP login failed for ann: 530"));
}

TEST_F(FilesFtpTest, UploadsDownloadsAndDeletesTreesByteForByte) {
  const fs::path tree = files_.home() / "tree";
  // Besides an empty file and a single byte, the sizes lie one below, at and one above 131072,
  // where a mistake of one byte at that edge would show as a differing file.
  for (const std::size_t size : {0, 1, 131071, 131072, 131073}) {
    write_file(tree / ("f" + std::to_string(size)), pattern_bytes(size));
  }
  write_file(tree / "sub" / "b.txt", "b");
  // The link points back to the folder above it, so an upload that followed it would never come to
  // an end.
  fs::create_symlink(tree, tree / "sub" / "loop");
  const json up = files_.ok("files_transfer", transfer(local_endpoint(""), json::array({item(tree, "tree", "directory")}),
                                                       ftp_endpoint(server_->port(), "/")));
  // Five f files and b.txt make 6 files, tree and sub make 2 folders, and the link is the one
  // skipped.
  EXPECT_EQ(up, json({{"files", 6}, {"directories", 2}, {"skipped", 1}, {"message", nullptr}}));
  EXPECT_TRUE(read_file(root_ / "tree" / "f131073") == pattern_bytes(131073));
  // Again: the folders exist already and are entered.
  EXPECT_EQ(files_.ok("files_transfer", transfer(local_endpoint(""), json::array({item(tree, "tree", "directory")}),
                                                 ftp_endpoint(server_->port(), "/")))["directories"],
            2);

  const fs::path down = files_.home() / "down";
  const json got = files_.ok("files_transfer", transfer(ftp_endpoint(server_->port(), "/"),
                                                        json::array({item("/tree", "tree", "directory")}),
                                                        local_endpoint(down)));
  // Nothing is skipped on the way back, because the link never got to the server.
  EXPECT_EQ(got, json({{"files", 6}, {"directories", 2}, {"skipped", 0}, {"message", nullptr}}));
  for (const std::size_t size : {0, 1, 131071, 131072, 131073}) {
    EXPECT_TRUE(read_file(down / "tree" / ("f" + std::to_string(size))) == pattern_bytes(size)) << size;
  }

  // Between two folders of one server, through a staging folder that is gone afterwards.
  fs::create_directories(root_ / "copy");
  const json copied = files_.ok("files_transfer", transfer(ftp_endpoint(server_->port(), "/"),
                                                           json::array({item("/tree/sub", "sub", "directory")}),
                                                           ftp_endpoint(server_->port(), "/copy")));
  // Only sub was selected, which holds nothing but b.txt: one file and one folder.
  EXPECT_EQ(copied, json({{"files", 1}, {"directories", 1}, {"skipped", 0}, {"message", nullptr}}));
  EXPECT_EQ(read_file(root_ / "copy" / "sub" / "b.txt"), "b");
  EXPECT_EQ(files_test::staging_folders(files_.temp()), 0u);

  // One item for the top folder is enough; the delete removes everything below it as well.
  EXPECT_EQ(files_.ok("files_delete", {{"request", {{"endpoint", ftp_endpoint(server_->port(), "/")},
                                                    {"items", json::array({item("/tree", "tree", "directory")})}}}}),
            nullptr);
  EXPECT_FALSE(fs::exists(root_ / "tree"));
}

TEST_F(FilesFtpTest, ALinkToNothingIsSkippedAndCounted) {
  write_file(root_ / "tree" / "a.txt", "a");
  // The target does not exist, so the server's listing may show the name but its content cannot be
  // fetched.
  fs::create_symlink(root_ / "nothing", root_ / "tree" / "gone");
  const fs::path down = files_.home() / "down";
  const json tree = files_.ok("files_transfer", transfer(ftp_endpoint(server_->port(), "/"),
                                                         json::array({item("/tree", "tree", "directory")}),
                                                         local_endpoint(down)));
  EXPECT_EQ(tree, json({{"files", 1}, {"directories", 1}, {"skipped", 1}, {"message", nullptr}}));
  EXPECT_EQ(read_file(down / "tree" / "a.txt"), "a");
  // Looks at the link itself. A plain exists would follow it and say false even if a dangling link
  // had been created.
  EXPECT_FALSE(fs::exists(fs::symlink_status(down / "tree" / "gone")));
  // Selected directly as a symlink, the same entry is again skipped and counted, not reported as a
  // failure.
  const json link = files_.ok("files_transfer", transfer(ftp_endpoint(server_->port(), "/"),
                                                         json::array({item("/tree/gone", "gone", "symlink")}),
                                                         local_endpoint(down)));
  EXPECT_EQ(link, json({{"files", 0}, {"directories", 0}, {"skipped", 1}, {"message", nullptr}}));
  // A plain file the server refuses still fails the download.
  EXPECT_TRUE(files_.error("files_transfer", transfer(ftp_endpoint(server_->port(), "/"),
                                                      json::array({item("/tree/none", "none", "file")}),
                                                      local_endpoint(down)),
                           "SETUP")
                  .starts_with("Could not download /tree/none: 550"));
}

TEST_F(FilesFtpTest, ANameThatIsNotUtf8IsNamedWhenItCannotBeReached) {
  // The byte E9 followed by a dot is not valid UTF-8, so the name cannot be passed on unchanged as
  // text in an answer.
  write_file(root_ / "tree" / "caf\xE9.txt", "c");
  const json listing = files_.ok("files_list", {{"endpoint", ftp_endpoint(server_->port(), "/tree")}});
  ASSERT_EQ(listing["entries"].size(), 1u);
  EXPECT_EQ(listing["entries"][0]["name"], "caf\uFFFD.txt");
  const std::string sentence =
      "/tree/caf\uFFFD.txt has a name that is not UTF-8 text on the server. Rename it there to copy or delete it.";
  // This is the name as the listing showed it. U+FFFD has taken the place of the original byte, so
  // the path sent back no longer matches a file on the server.
  const json selected = json::array({item("/tree/caf\uFFFD.txt", "caf\uFFFD.txt", "file")});
  const fs::path down = files_.home() / "down";
  write_file(root_ / "good.txt", "g");
  const json with_others = json::array({item("/good.txt", "good.txt", "file"), selected[0]});
  // In a transfer such an item is skipped and named in the message, and the good file beside it is
  // still copied.
  EXPECT_EQ(files_.ok("files_transfer", transfer(ftp_endpoint(server_->port(), "/"), with_others, local_endpoint(down))),
            json({{"files", 1},
                  {"directories", 0},
                  {"skipped", 1},
                  {"message", "Skipped because their names cannot be copied: /tree/caf\uFFFD.txt."}}));
  EXPECT_EQ(read_file(down / "good.txt"), "g");
  // A delete does not skip it: the whole command is rejected with the sentence that tells the user
  // what to do.
  EXPECT_EQ(files_.error("files_delete", {{"request", {{"endpoint", ftp_endpoint(server_->port(), "/")}, {"items", selected}}}},
                         "VALIDATION"),
            sentence);
  // Selecting the folder above works, since the file is then reached by the name the server itself
  // listed. The copy keeps the original byte in its name.
  const json tree = files_.ok("files_transfer", transfer(ftp_endpoint(server_->port(), "/"),
                                                         json::array({item("/tree", "tree", "directory")}),
                                                         local_endpoint(down)));
  EXPECT_EQ(tree["files"], 1);
  EXPECT_EQ(read_file(down / "tree" / "caf\xE9.txt"), "c");
  // The way back fails: a local name with that byte is not sent over FTP, and the message shows it
  // with the replacement character.
  EXPECT_EQ(files_.error("files_transfer", transfer(local_endpoint(""), json::array({item(down / "tree", "tree", "directory")}),
                                                    ftp_endpoint(server_->port(), "/")),
                         "VALIDATION"),
            "A local file name could not be sent over FTP: " + (down / "tree").string() + "/caf\uFFFD.txt");
}

TEST_F(FilesFtpTest, LineBreaksInPathsNeverReachTheServer) {
  write_file(root_ / "keep.txt", "k");
  // Sent as it is, this path would end the command after /x and give the server a second one, DELE
  // /keep.txt.
  const json forged = {{"request", {{"endpoint", ftp_endpoint(server_->port(), "/")},
                                    {"items", json::array({item("/x\r\nDELE /keep.txt", "x", "file")})}}}};
  EXPECT_EQ(files_.error("files_delete", forged, "VALIDATION"), "That path is not allowed.");
  // A line feed without a carriage return is refused as well.
  EXPECT_EQ(files_.error("files_list", {{"endpoint", ftp_endpoint(server_->port(), "/a\nb")}}, "VALIDATION"),
            "That path is not allowed.");
  // The file is still there, so the forged second command was not carried out.
  EXPECT_TRUE(fs::exists(root_ / "keep.txt"));
}

// A server of the test's own that answers with a foreign passive address and hostile names.
class HostileFtpServer {
 public:
  // Both calls also fill in the port numbers. They come before the thread starts, so neither the
  // thread nor port() can see a port that is still 0.
  HostileFtpServer() {
    control_ = listen_on_loopback(port_);
    data_ = listen_on_loopback(data_port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileFtpServer() {
    ::shutdown(control_, SHUT_RDWR);
    ::shutdown(data_, SHUT_RDWR);
    // The shutdowns wake a waiting accept, and the descriptors are closed only after the join, so
    // the thread cannot use a number that has been given to something else. A recv in progress
    // ends when the client closes its connection.
    thread_.join();
    ::close(control_);
    ::close(data_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> commands() {
    // Hands out a copy made under the lock, as the server thread may still be adding commands.
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  // The zeroed address asks for port 0, so the system picks a free one; getsockname reads it back
  // for the caller, converted from network byte order.
  static int listen_on_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
  }

  static void say(int fd, const std::string& line) { (void)::send(fd, (line + "\r\n").data(), line.size() + 2, MSG_NOSIGNAL); }

  void serve() {
    const int client = ::accept(control_, nullptr, nullptr);
    if (client < 0) return;
    say(client, "220 hostile");
    std::string buffered;
    char chunk[512];
    while (true) {
      const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffered.append(chunk, static_cast<std::size_t>(got));
      std::size_t end;
      // One recv may hold several commands or a part of one, so complete lines are taken off the
      // front and the rest is kept.
      while ((end = buffered.find("\r\n")) != std::string::npos) {
        const std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 2);
        {
          // Recorded before the answer goes out: a client that has received its reply can rely on
          // the command being in the list. The lock is released before sending.
          std::lock_guard lock(mutex_);
          commands_.push_back(line);
        }
        answer(client, line);
      }
    }
    ::close(client);
  }

  void answer(int client, const std::string& line) {
    if (line.starts_with("USER")) return say(client, "331 password");
    if (line.starts_with("PASS")) return say(client, "230 in");
    if (line.starts_with("TYPE")) return say(client, "200 binary");
    if (line == "PASV") {
      // An address that is not ours: the client must keep to the control connection's peer.
      return say(client, "227 Entering Passive Mode (10,9,8,7," + std::to_string(data_port_ / 256) + "," +
                             std::to_string(data_port_ % 256) + ")");
    }
    if (line.starts_with("LIST")) {
      say(client, "150 here");
      const int data = ::accept(data_, nullptr, nullptr);
      // Only the first of the four lines is a usable name. The others contain a backslash, are the
      // parent folder, or climb out of the folder with a path.
      const std::string listing =
          "-rw-r--r-- 1 u g 3 Jan 01 2020 good.txt\r\n"
          "-rw-r--r-- 1 u g 3 Jan 01 2020 evil\\name\r\n"
          "drwxr-xr-x 2 u g 0 Jan 01 2020 ..\r\n"
          "-rw-r--r-- 1 u g 3 Jan 01 2020 ../../escape\r\n";
      (void)::send(data, listing.data(), listing.size(), MSG_NOSIGNAL);
      ::close(data);
      // Here the transfer is completed properly, so the client's choice of names is the only thing
      // under test.
      return say(client, "226 done");
    }
    if (line == "QUIT") return say(client, "221 bye");
    say(client, "502 no");
  }

  std::uint16_t port_ = 0;
  std::uint16_t data_port_ = 0;
  int control_ = -1;
  int data_ = -1;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

TEST(FilesFtpHostileTest, ForeignPassiveAddressesAndBadNamesAreNotFollowed) {
  FilesCore files;
  HostileFtpServer server;
  const json listing = files.ok("files_list", {{"endpoint", ftp_endpoint(server.port(), "/")}});
  ASSERT_EQ(listing["entries"].size(), 1u);
  EXPECT_EQ(listing["entries"][0]["name"], "good.txt");
  const auto commands = server.commands();
  // Fatal when too short, since the second and the last command are read next.
  ASSERT_GE(commands.size(), 5u);
  // The first blank separates the command from its argument; the second and the final one belong
  // to the password.
  EXPECT_EQ(commands[1], "PASS  pw ");
  // The client takes leave properly instead of just closing the connection.
  EXPECT_EQ(commands.back(), "QUIT");
}

}  // namespace
}  // namespace korvelt
