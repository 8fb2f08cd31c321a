/*
 * Checks that FTP work ends within its bounds when the server never finishes a reply or a listing.
 * MisbehavingFtpServer runs on a thread of its own, takes a single control connection and
 * publishes its progress through atomics that the tests poll. FtpBoundsTest sets short limits,
 * runs a command on a second thread and, while it is in progress, calls others to see that they
 * still answer. The cases cover time limits, reply and entry counts, the error kinds and the
 * program's exit.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "services/files/ftp/ftp_client.h"
#include "services/lifecycle.h"
#include "tests/support/tcp_peers.h"
#include "tests/unit/files_test_fixture.h"

namespace korvelt {
namespace {

using files_test::FilesCore;
using files_test::item;
using files_test::local_endpoint;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An FTP server of the test's own that misbehaves in one way, on purpose.
class MisbehavingFtpServer {
 public:
  enum class Mode {
    kTrickledGreeting,  // "220-" lines, one every 20 ms, never the last one
    kFloodedGreeting,   // "220-" lines as fast as they go
    kTrickledList,      // the listing one byte every 50 ms
    kEndlessList,       // listing lines as fast as they go, without end
  };

  // Both ports listen before the thread starts, so a client may connect as soon as the constructor
  // returns. The thread starts in the body, when all members it reads are initialized.
  explicit MisbehavingFtpServer(Mode mode)
      : mode_(mode),
        control_(testing_support::listen_loopback(0, 4)),
        data_(testing_support::listen_loopback(0, 4)),
        data_port_(testing_support::bound_port(data_.get())) {
    thread_ = std::thread([this] { serve(); });
  }
  ~MisbehavingFtpServer() {
    // Set before the shutdowns, so that the sending loops stop and a send that fails from now on
    // is not put down to the client. The shutdowns wake an accept that is still waiting. The
    // accepted connection is not touched: a recv on it returns once the client closes its end, and
    // the join waits for that.
    stopping_ = true;
    ::shutdown(control_.get(), SHUT_RDWR);
    ::shutdown(data_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return testing_support::bound_port(control_.get()); }
  bool connected() const { return connected_; }
  // Listing bytes the client took before it broke off.
  std::size_t listing_bytes_sent() const { return listing_bytes_; }
  bool data_closed_by_client() const { return data_closed_; }

 private:
  // False when the peer is gone or took only part of the text. MSG_NOSIGNAL turns a closed
  // connection into an error, where SIGPIPE would kill the whole test program.
  static bool say(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  void serve() {
    const int client = ::accept(control_.get(), nullptr, nullptr);
    if (client < 0) return;
    // Tells the test that its command has reached the server and is now in progress.
    connected_ = true;
    // In the greeting modes no command is ever read: the loop runs until the client hangs up,
    // which makes say fail, or until the server is stopped.
    if (mode_ == Mode::kTrickledGreeting || mode_ == Mode::kFloodedGreeting) {
      const auto pause = mode_ == Mode::kTrickledGreeting ? 20ms : 0ms;
      while (!stopping_ && say(client, "220-welcome, and more to come\r\n")) std::this_thread::sleep_for(pause);
      ::close(client);
      return;
    }
    // A blank after the code marks a reply's last line; the "220-" above announces more lines.
    say(client, "220 ready\r\n");
    std::string buffered;
    char chunk[512];
    while (!stopping_) {
      const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffered.append(chunk, static_cast<std::size_t>(got));
      // TCP may split or join commands, so only complete lines are answered and the rest waits in
      // the buffer for the next recv.
      for (std::size_t end; (end = buffered.find("\r\n")) != std::string::npos;) {
        const std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 2);
        answer(client, line);
      }
    }
    ::close(client);
  }

  void answer(int client, const std::string& line) {
    if (line.starts_with("USER")) return (void)say(client, "331 password\r\n");
    if (line.starts_with("PASS")) return (void)say(client, "230 in\r\n");
    if (line.starts_with("TYPE")) return (void)say(client, "200 binary\r\n");
    // The port goes out as two bytes, high one first: 40000 is sent as 156,64, since 156 * 256 +
    // 64 = 40000.
    if (line == "PASV") {
      return (void)say(client, "227 Entering Passive Mode (127,0,0,1," + std::to_string(data_port_ / 256) + "," +
                                   std::to_string(data_port_ % 256) + ")\r\n");
    }
    // The path is not looked at, so every folder a client asks for lists in the same way.
    if (line.starts_with("LIST")) {
      say(client, "150 here\r\n");
      const int data = ::accept(data_.get(), nullptr, nullptr);
      if (data >= 0) send_listing(data);
      ::close(data);
      return;  // never a 226: the client must not need one
    }
    if (line == "QUIT") return (void)say(client, "221 bye\r\n");
    say(client, "502 no\r\n");
  }

  void send_listing(int data) {
    std::size_t n = 0;
    while (!stopping_) {
      const std::string entry = "-rw-r--r-- 1 u g 3 Jan 01 2020 file" + std::to_string(n++) + ".txt\r\n";
      if (mode_ == Mode::kTrickledList) {
        // The first line has 42 bytes and so takes about 2.1 s at 50 ms each. A limit of 1500 ms
        // therefore strikes inside it, before a single entry is complete.
        for (const char c : entry) {
          if (stopping_ || !say(data, std::string(1, c))) return note_closed();
          listing_bytes_ += 1;
          std::this_thread::sleep_for(50ms);
        }
      } else {
        if (!say(data, entry)) return note_closed();
        listing_bytes_ += entry.size();
      }
    }
  }

  // A send that fails while the server is being stopped says nothing about the client, so it does
  // not count.
  void note_closed() { data_closed_ = !stopping_; }

  Mode mode_;
  UniqueFd control_;
  UniqueFd data_;
  std::uint16_t data_port_;
  // The atomics are written on one thread and read on another: stopping_ goes from the test to the
  // server, the others from the server to the test.
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> connected_ = false;
  std::atomic<std::size_t> listing_bytes_ = 0;
  std::atomic<bool> data_closed_ = false;
  std::thread thread_;
};

json ftp_endpoint(std::uint16_t port, const std::string& path) {
  return {{"protocol", "ftp"}, {"path", path}, {"address", "127.0.0.1"}, {"port", port},
          {"username", "ann"}, {"password", "pw"}};
}

class FtpBoundsTest : public ::testing::Test {
 protected:
  FtpBoundsTest() : files_(TransferLimits{32, 20000, 50, 131072}) {
    // The limit for the whole operation is far below the one for io. A server that keeps sending
    // small pieces can thus only trip the former, which the expected messages name as 1500 ms.
    files_.options().ftp.operation_limit = 1500ms;
    files_.options().ftp.io_limit = 10s;
    files_.options().ftp.reply_line_limit = 200;
  }

  // Runs the FTP command beside the server, and while it is held there (`held`) checks
  // that other commands still answer.
  testing_support::Answer call_while_others_answer(MisbehavingFtpServer& server, std::string_view command,
                                                   const json& args, bool held = true) {
    // Runs on a second thread because the command blocks for as long as the server holds it.
    // Waiting for the connection makes sure that the calls below really run beside it.
    auto pending = std::async(std::launch::async, [&] { return files_.call(command, args); });
    while (!server.connected()) std::this_thread::sleep_for(5ms);
    fs::create_directories(files_.home() / "here");
    EXPECT_TRUE(files_.call("hosts_list", json::object()).ok);
    EXPECT_TRUE(files_.call("files_list", {{"endpoint", local_endpoint(files_.home())}}).ok);
    if (held) {
      // A wait of 0 ms only asks whether the answer is there yet. Cases that may finish quickly
      // pass false for held, as their timing is open.
      EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout) << "answered before the others were served";
    }
    return pending.get();
  }

  // Every failure compared through this must carry the code SETUP, which leaves the caller just
  // the message to check.
  std::string message_of(const testing_support::Answer& answer) {
    EXPECT_FALSE(answer.ok) << answer.body;
    const auto body = json::parse(answer.body, nullptr, false);
    EXPECT_EQ(body.value("code", ""), "SETUP") << answer.body;
    return body.value("message", "");
  }

  FilesCore files_;
};

TEST_F(FtpBoundsTest, AServerThatNeverFinishesItsAnswerFailsTheCommandWithinItsLimit) {
  using Mode = MisbehavingFtpServer::Mode;
  // A line every 20 ms makes at most about 75 lines in 1500 ms, well under 200, so the trickled
  // greeting hits the time limit. The flooded one passes 200 lines first and hits the line limit.
  const struct {
    Mode mode;
    bool held;
    const char* message;
  } cases[] = {
      {Mode::kTrickledGreeting, true, "FTP connection failed: the server did not finish answering within 1500 ms"},
      {Mode::kFloodedGreeting, false, "FTP connection failed: the server's reply has more than 200 lines"},
      {Mode::kTrickledList, true, "Could not list FTP directory /: the server did not finish answering within 1500 ms"},
  };
  for (const auto& c : cases) {
    // A server accepts one control connection, so each case needs a new one.
    MisbehavingFtpServer server(c.mode);
    const auto answer =
        call_while_others_answer(server, "files_list", {{"endpoint", ftp_endpoint(server.port(), "/")}}, c.held);
    EXPECT_EQ(message_of(answer), c.message);
  }
}

// A failure says what kind it is, so callers decide on the kind and not on its text.
TEST_F(FtpBoundsTest, AFailureOfTheServerHasItsKind) {
  using Mode = MisbehavingFtpServer::Mode;
  const struct {
    Mode mode;
    FtpError::Kind kind;
  } cases[] = {{Mode::kTrickledGreeting, FtpError::Kind::kDeadline}, {Mode::kFloodedGreeting, FtpError::Kind::kProtocol}};
  for (const auto& c : cases) {
    MisbehavingFtpServer server(c.mode);
    // Uses the client without the commands in between, since their answer carries a code and a
    // text but not the error's kind.
    FtpClient client(testing_support::connect_loopback(server.port()), files_.options().ftp);
    const auto greeted = client.read_greeting();
    ASSERT_FALSE(greeted);
    EXPECT_EQ(greeted.error().kind, c.kind) << greeted.error().text;
    // No greeting was ever completed, so neither failure may pass for a reply the server gave.
    EXPECT_FALSE(greeted.error().is_answer());
  }
}

// The program's exit ends a listing the server trickles, whatever the limits.
TEST_F(FtpBoundsTest, TheExitEndsAListingInProgressAtOnce) {
  // With both limits at ten minutes, an end within the 30 s below can only come from the exit.
  files_.options().ftp.operation_limit = 10min;
  files_.options().ftp.io_limit = 10min;
  MisbehavingFtpServer server(MisbehavingFtpServer::Mode::kTrickledList);
  auto pending = std::async(std::launch::async, [&] {
    return files_.call("files_list", {{"endpoint", ftp_endpoint(server.port(), "/")}});
  });
  // Waits up to 30 s for the first listing byte, so that the exit meets a transfer already under
  // way.
  for (int i = 0; i < 3000 && server.listing_bytes_sent() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(server.listing_bytes_sent(), 0u) << "the listing never began";
  handle_exit(files_.core().app());
  ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << "the listing outlived the exit";
  EXPECT_FALSE(pending.get().ok);
}

TEST_F(FtpBoundsTest, AnEndlessListingStopsOneEntryBeyondTheLimit) {
  MisbehavingFtpServer server(MisbehavingFtpServer::Mode::kEndlessList);
  // Not held: the command finishes by itself as soon as it has seen enough entries, and that is a
  // success, marked as truncated.
  const auto answer =
      call_while_others_answer(server, "files_list", {{"endpoint", ftp_endpoint(server.port(), "/")}}, false);
  ASSERT_TRUE(answer.ok) << answer.body;
  const json listing = json::parse(answer.body);
  EXPECT_EQ(listing["entries"].size(), 50u);
  EXPECT_EQ(listing["truncated"], true);
  // The server learns of the closed connection only when a later send fails, which can be after
  // the command has answered; hence up to 2 s of patience.
  for (int i = 0; i < 200 && !server.data_closed_by_client(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(server.data_closed_by_client()) << "the transfer was aborted";
  // What the kernel buffers aside, nothing beyond the 51st line was asked for.
  EXPECT_LT(server.listing_bytes_sent(), 16u * 1024 * 1024);
}

TEST_F(FtpBoundsTest, AnEndlessFolderAnswersAsAnOverLongOneInDownloadsAndDeletes) {
  {
    MisbehavingFtpServer server(MisbehavingFtpServer::Mode::kEndlessList);
    // /pub is given as a folder, so the command has to list it to find its contents. That listing
    // never ends, yet the answer must be the VALIDATION error for too many entries and not a SETUP
    // error of the connection.
    const json request = {{"request",
                           {{"source", ftp_endpoint(server.port(), "/")},
                            {"items", json::array({item("/pub", "pub", "directory")})},
                            {"destination", local_endpoint(files_.home() / "down")}}}};
    EXPECT_EQ(files_.error("files_transfer", request, "VALIDATION"), "/pub has too many entries to copy in one transfer.");
  }
  {
    // The first server has used up its one connection, so the delete gets its own.
    MisbehavingFtpServer server(MisbehavingFtpServer::Mode::kEndlessList);
    const json request = {{"request",
                           {{"endpoint", ftp_endpoint(server.port(), "/")},
                            {"items", json::array({item("/pub", "pub", "directory")})}}}};
    EXPECT_EQ(files_.error("files_delete", request, "VALIDATION"), "/pub has too many entries to delete in one step.");
  }
}

}  // namespace
}  // namespace korvelt
