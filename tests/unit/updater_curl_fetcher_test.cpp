/*
 * Runs CurlHttpFetcher against a real socket on the loopback interface and checks what reaches the
 * caller. A test starts a server holding one raw HTTP answer, builds a request for its address and
 * passes get() a handler that records into a Received. The server answers on its own thread while
 * get() runs on the test's thread, and the assertions then read the result and the record.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "services/updater/curl_http_fetcher.h"

namespace korvelt::updater {
namespace {

// One canned HTTP answer per connection on 127.0.0.1, until destroyed.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still zero, so bind takes a free one from the kernel and
    // getsockname writes it back for url(). Test runs side by side do not compete for a fixed
    // port.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "loopback listener could not start";
    }
    port_ = ntohs(address.sin_port);
    // Started last, because serve() reads listener_ and answer_ without a lock. A client that
    // connects before the first accept waits in the listen backlog.
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackHttpServer() {
    // Shutting the listener down wakes the blocked accept4 with an error, which ends serve().
    // Closing comes after the join, so the thread cannot accept on a descriptor number that was
    // already reused.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }

  std::string url(std::string_view path = "/latest.json") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  void serve() {
    for (;;) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      // send may take only part of a large answer, so the loop goes on from the last byte taken.
      // MSG_NOSIGNAL turns a client that hung up early into an error return; a SIGPIPE would end
      // the whole test process.
      for (std::size_t sent = 0; sent < answer_.size();) {
        const auto wrote = send(connection, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) break;
        sent += static_cast<std::size_t>(wrote);
      }
      // For an answer without Content-Length, this close is what marks the end of the body.
      close(connection);
    }
  }

  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

std::string answer_with_length(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string answer_without_length(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
}

struct Received {
  int starts = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;
  // The callbacks capture this, so the Received must stay in place until get() has returned.
  HttpBodyHandler handler() {
    return {[this](std::optional<std::uint64_t> length) {
              ++starts;
              content_length = length;
            },
            [this](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); }};
  }
};

HttpRequest loopback_request(std::string url, std::uint64_t max_bytes = 1024 * 1024) {
  HttpRequest request;
  request.url = std::move(url);
  request.max_bytes = max_bytes;
  request.allow_loopback_http = true;
  return request;
}

TEST(UpdaterCurlFetcherTest, DeliversTheBodyWithItsAnnouncedLength) {
  const std::string body(100000, 'k');
  LoopbackHttpServer server(answer_with_length(body));
  Received received;
  const auto result = CurlHttpFetcher().get(loopback_request(server.url()), received.handler());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(received.starts, 1);
  EXPECT_EQ(received.content_length, body.size());
  EXPECT_EQ(received.body, body);
}

TEST(UpdaterCurlFetcherTest, EmptyBodyWithoutLengthStillStarts) {
  LoopbackHttpServer server(answer_without_length(""));
  Received received;
  ASSERT_TRUE(CurlHttpFetcher().get(loopback_request(server.url()), received.handler()));
  EXPECT_EQ(received.starts, 1);
  EXPECT_TRUE(received.body.empty());
}

// Both size cases use a cap of 1024: 2048 bytes are announced up front, while 4096 unannounced
// bytes can only be noticed as they arrive. Part of that second body may reach the handler before
// the refusal, so the test bounds the received size and does not demand zero. The redirect points
// to loopback although the request allows loopback HTTP, so that permission must not extend to
// redirects.
TEST(UpdaterCurlFetcherTest, RefusesWhatTheUpdaterMustNotTake) {
  const struct {
    const char* reason;
    std::string answer;
    std::uint64_t max_bytes;
    const char* sentence;
  } cases[] = {
      {"error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", 1024,
       "The update server answered with HTTP status 404."},
      {"no body for a redirect that is not followed", "HTTP/1.1 304 Not Modified\r\n\r\n", 1024,
       "The update server answered with HTTP status 304."},
      {"announced length above the cap", answer_with_length(std::string(2048, 'x')), 1024,
       "The download from the update server is larger than the updater accepts."},
      {"unannounced body above the cap", answer_without_length(std::string(4096, 'x')), 1024,
       "The download from the update server is larger than the updater accepts."},
      {"redirect to plain http", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/p\r\nContent-Length: 0\r\n\r\n",
       1024, "The update server sent the download to an address that is not HTTPS."},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server(c.answer);
    Received received;
    const auto result = CurlHttpFetcher().get(loopback_request(server.url(), c.max_bytes), received.handler());
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error(), AppError::conflict(c.sentence)) << c.reason;
    EXPECT_LE(received.body.size(), c.max_bytes) << c.reason;
  }
}

TEST(UpdaterCurlFetcherTest, PlainHttpIsRefusedWithoutTheTestSeam) {
  LoopbackHttpServer server(answer_with_length("{}"));
  auto request = loopback_request(server.url());
  // The server is up and would answer, so a failure here comes from the refused scheme and not
  // from a dead port.
  request.allow_loopback_http = false;
  Received received;
  const auto result = CurlHttpFetcher().get(request, received.handler());
  ASSERT_FALSE(result);
  EXPECT_EQ(received.starts, 0);
}

}  // namespace
}  // namespace korvelt::updater
