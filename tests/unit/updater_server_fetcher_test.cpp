/*
 * Runs UpdateServerFetcher against a scripted loopback server and checks what its caller gets to
 * see. A test scripts one raw answer, sends a request to the server's address and records the
 * handler calls in a Received. The assertions then compare the record and the error with what the
 * answer should lead to.
 */
#include <gtest/gtest.h>

#include "services/updater/update_server_fetcher.h"
#include "tests/support/scripted_http_server.h"

namespace korvelt::updater {
namespace {

using testing_support::ScriptedAnswer;
using testing_support::ScriptedHttpServer;

// Every request gets the same raw answer.
struct LoopbackHttpServer : ScriptedHttpServer {
  explicit LoopbackHttpServer(std::string answer)
      : ScriptedHttpServer({ScriptedAnswer{{std::move(answer)}, std::chrono::milliseconds(0), false, {}}}) {}
  // Hides the base class url(), so the call has to name ScriptedHttpServer to reach the version
  // that takes a path.
  std::string url() const { return ScriptedHttpServer::url("/latest.json"); }
};

std::string answer_with_length(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Without a length, the client learns where the body ends only when the connection closes.
std::string answer_without_length(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
}

struct Received {
  int starts = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;
  // Both callbacks write through this, so the object must neither move nor go away while get()
  // runs.
  HttpBodyHandler handler() {
    return {[this](std::optional<std::uint64_t> length) {
              ++starts;
              content_length = length;
            },
            [this](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); }};
  }
};

// The default cap of 1048576 bytes leaves ample room for the 100000-byte body, so only the tests
// that pass a smaller cap can run into it.
HttpRequest loopback_request(std::string url, std::uint64_t max_bytes = 1024 * 1024) {
  HttpRequest request;
  request.url = std::move(url);
  request.max_bytes = max_bytes;
  request.allow_loopback_http = true;
  return request;
}

TEST(UpdaterServerFetcherTest, DeliversTheBodyWithItsAnnouncedLength) {
  const std::string body(100000, 'k');
  LoopbackHttpServer server(answer_with_length(body));
  Received received;
  const auto result = UpdateServerFetcher().get(loopback_request(server.url()), received.handler());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(received.starts, 1);
  EXPECT_EQ(received.content_length, body.size());
  EXPECT_EQ(received.body, body);
}

// No chunk arrives for an empty body, so the start callback must not depend on a first chunk.
TEST(UpdaterServerFetcherTest, EmptyBodyWithoutLengthStillStarts) {
  LoopbackHttpServer server(answer_without_length(""));
  Received received;
  ASSERT_TRUE(UpdateServerFetcher().get(loopback_request(server.url()), received.handler()));
  EXPECT_EQ(received.starts, 1);
  EXPECT_TRUE(received.body.empty());
}

// The answers reach the cap of 1024 in two ways: one announces 2048 bytes in its header, the other
// sends 4096 with no announcement. In the redirect case loopback HTTP is allowed for the request,
// yet the loopback target must still be refused.
TEST(UpdaterServerFetcherTest, RefusesWhatTheUpdaterMustNotTake) {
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
    const auto result = UpdateServerFetcher().get(loopback_request(server.url(), c.max_bytes), received.handler());
    // Stops the test if a fetch succeeds, since there would be no error to compare below.
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error(), AppError::conflict(c.sentence)) << c.reason;
    // An upper bound, because chunks below the cap may already have been handed over when the
    // refusal comes.
    EXPECT_LE(received.body.size(), c.max_bytes) << c.reason;
  }
}

TEST(UpdaterServerFetcherTest, PlainHttpIsRefusedWithoutTheTestSeam) {
  LoopbackHttpServer server(answer_with_length("{}"));
  auto request = loopback_request(server.url());
  request.allow_loopback_http = false;
  Received received;
  const auto result = UpdateServerFetcher().get(request, received.handler());
  ASSERT_FALSE(result);
  // The refusal must come before the start callback, so a caller never begins to store a body.
  EXPECT_EQ(received.starts, 0);
}

}  // namespace
}  // namespace korvelt::updater
