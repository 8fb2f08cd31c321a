/*
 * Exercises the curl-based HTTP client against a scripted loopback server, then two small helpers
 * for URLs and status lines. Requests start from loopback() and are adjusted per test; fetch
 * collects the whole body, while send passes the head and then the pieces to a BodyHandler. A
 * failed exchange yields an error with a kind, a description and, if it got that far, the response
 * head. Cancelling through a flag and ending through an ExitSet both surface as the kind
 * kCancelled.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/http/curl_http_client.h"
#include "services/http/http_status.h"
#include "services/http/http_url.h"
#include "tests/support/scripted_http_server.h"

namespace korvelt::http {
namespace {

using namespace std::chrono_literals;
using testing_support::event_stream_answer;
using testing_support::http_answer;
using testing_support::ScriptedHttpServer;
using testing_support::stalled_answer;

// Plain HTTP has to be allowed explicitly, as the client refuses it otherwise. The short timeouts
// keep a broken exchange from hanging the run, and tests that need another limit overwrite the
// field.
Request loopback(std::string url) {
  Request request;
  request.url = std::move(url);
  request.allow_plain_http = true;
  request.connect_timeout = 2000ms;
  request.total_timeout = 5000ms;
  return request;
}

TEST(HttpClientTest, PostsMethodHeadersBodyAndUserAgent) {
  ScriptedHttpServer server({http_answer(201, "{\"ok\":true}")});
  auto request = loopback(server.url("/v1/things?x=1"));
  request.method = Method::kPost;
  request.headers = {{"content-type", "application/json"}, {"x-api-key", "k-123", true}};
  request.body = "{\"a\":1}";
  request.user_agent = "tester/1.0";
  const auto response = fetch(CurlHttpClient(), request);
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "{\"ok\":true}");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/things?x=1");
  EXPECT_EQ(seen[0].header("x-api-key"), "k-123");
  EXPECT_EQ(seen[0].header("user-agent"), "tester/1.0");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  // An Expect header would make the client hold back the body until the server answers with an
  // interim 100 status, or until a wait runs out.
  EXPECT_FALSE(seen[0].has_header("expect"));
}

// An HTTP error status is a completed exchange and not a failure, so the caller gets the status
// and the body that explains it.
TEST(HttpClientTest, ErrorStatusStillDeliversItsBody) {
  ScriptedHttpServer server({http_answer(429, "slow down")});
  const auto response = fetch(CurlHttpClient(), loopback(server.url("/")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 429);
  EXPECT_EQ(response->body, "slow down");
}

TEST(HttpClientTest, StreamedBodyArrivesPieceByPiece) {
  ScriptedHttpServer server({event_stream_answer({"one\n", "two\n", "three\n"}, 60ms)});
  std::vector<std::string> pieces;
  ResponseHead seen_head;
  // The head arrives before any piece of the body. Returning true from either callback lets the
  // exchange go on.
  const BodyHandler handler{[&](const ResponseHead& head) {
                              seen_head = head;
                              return true;
                            },
                            [&](std::string_view piece) {
                              // Copied into a string, because a string_view does not own the bytes
                              // it refers to.
                              pieces.emplace_back(piece);
                              return true;
                            }};
  const auto head = CurlHttpClient().send(loopback(server.url("/")), handler);
  ASSERT_TRUE(head) << head.error().description;
  EXPECT_EQ(seen_head.status, 200);
  EXPECT_FALSE(seen_head.content_length);
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, "one\ntwo\nthree\n");
  // Pieces sent close together may be merged on the way, so two are enough to prove streaming. The
  // joined text above checks that nothing is lost.
  EXPECT_GE(pieces.size(), 2u);
}

TEST(HttpClientTest, FailuresSayWhatWentWrong) {
  ScriptedHttpServer stalled({stalled_answer()});
  ScriptedHttpServer large({http_answer(200, std::string(4096, 'x'))});

  auto cut = loopback(stalled.url("/"));
  cut.total_timeout = 300ms;
  auto plain_refused = loopback(large.url("/"));
  plain_refused.allow_plain_http = false;
  auto capped = loopback(large.url("/"));
  // The body has 4096 bytes and announces that length, so it exceeds this cap of 1024 before any
  // of it is read.
  capped.max_body_bytes = 1024;
  auto not_listening = loopback("http://127.0.0.1:9/");

  const struct {
    const char* reason;
    Request request;
    FailureKind kind;
    // Only the stalled exchange got as far as delivering a head. The scheme refusal and the failed
    // connection have none, and an announced length over the cap is reported without one too.
    bool head_seen;
  } cases[] = {
      {"a stalled body is cut at the whole-exchange limit", cut, FailureKind::kTimedOut, true},
      {"plain http needs the request's consent", plain_refused, FailureKind::kSchemeRefused, false},
      {"an announced length above the cap", capped, FailureKind::kBodyTooLarge, false},
      {"nothing listens", not_listening, FailureKind::kCouldNotConnect, false},
  };
  for (const auto& c : cases) {
    const auto response = fetch(CurlHttpClient(), c.request);
    ASSERT_FALSE(response) << c.reason;
    EXPECT_EQ(response.error().kind, c.kind) << c.reason << ": " << response.error().description;
    EXPECT_EQ(response.error().head.has_value(), c.head_seen) << c.reason;
    EXPECT_FALSE(response.error().description.empty()) << c.reason;
  }
}

TEST(HttpClientTest, ReceiverCanStopAndAnotherThreadCanCancel) {
  ScriptedHttpServer server({event_stream_answer({"a\n", "b\n"}), stalled_answer()});
  // Only the head callback says no, so the stop is its doing. The error still carries the head
  // that was turned down.
  const BodyHandler refuse{[](const ResponseHead&) { return false; }, [](std::string_view) { return true; }};
  const auto stopped = CurlHttpClient().send(loopback(server.url("/")), refuse);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, FailureKind::kStoppedByReceiver);
  ASSERT_TRUE(stopped.error().head);
  EXPECT_EQ(stopped.error().head->status, 200);

  auto flag = std::make_shared<CancelFlag>();
  auto request = loopback(server.url("/"));
  // Far longer than the 200 ms before the cancel, so a timeout cannot end the exchange first and
  // hide a flag that does nothing.
  request.total_timeout = 20000ms;
  request.cancel = flag;
  std::thread canceller([flag] {
    std::this_thread::sleep_for(200ms);
    flag->cancel();
  });
  const auto cancelled = fetch(CurlHttpClient(), request);
  // Joined before the first assertion, since a failing ASSERT returns at once and destroying a
  // joinable thread terminates the program.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, FailureKind::kCancelled);
}

// The program's exit ends an exchange the server never answers, and no later one starts.
TEST(HttpClientTest, TheProgramsExitEndsAnExchangeInProgressAndRefusesNewOnes) {
  ScriptedHttpServer server({stalled_answer()});
  auto exits = std::make_shared<ExitSet>();
  const CurlHttpClient client(exits);
  auto request = loopback(server.url("/"));
  // Long enough that only the exit can end the exchange within the test's 30 second wait.
  request.total_timeout = 10min;
  auto stalled = std::async(std::launch::async, [&] { return fetch(client, request); });
  // Waits up to 20 seconds for the request to arrive. Ending earlier might only test the refusal
  // of new exchanges, not the interruption of a running one.
  for (int i = 0; i < 2000 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.requests().size(), 1u) << "the request never arrived";
  exits->end_all();
  ASSERT_EQ(stalled.wait_for(30s), std::future_status::ready) << "the exchange outlived the exit";
  const auto ended = stalled.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind, FailureKind::kCancelled);
  const auto late = fetch(client, request);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, FailureKind::kCancelled);
  // Still one request: the late one was refused before it reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpUrlTest, LoopbackAddressesAreRecognised) {
  const struct {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.5.6.7/", true},
      {"http://localhost:11434", true},
      {"http://LOCALHOST/", true},
      {"http://[::1]:9000/x", true},
      {"https://api.example.com/v1", false},
      {"http://10.0.0.5/", false},
      {"http://127.0.0.1.example.com/", false},
      {"not a url", false},
      {"ftp://127.0.0.1/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
}

// A code without a known phrase keeps its number and gets a fixed placeholder, so the result is
// never just a bare number.
TEST(HttpStatusTest, StatusNamesItsReasonPhrase) {
  EXPECT_EQ(status_with_reason(200), "200 OK");
  EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
  EXPECT_EQ(status_with_reason(429), "429 Too Many Requests");
  EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
  EXPECT_EQ(status_with_reason(529), "529 <unknown status code>");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace korvelt::http
