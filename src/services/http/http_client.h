#pragma once
// The program's one HTTP client: one request with its method, headers and body, limits on
// connecting and on the whole exchange, the answer's body handed over piece by piece as it
// arrives, and a cancel flag that another thread may raise. An interface so that services
// can be tested with canned answers; the program uses CurlHttpClient. send() blocks on the
// calling worker; an implementation keeps no state between calls, so one instance may
// serve several threads at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt::http {

enum class Method { kGet, kPost };

struct Header {
  std::string name;
  std::string value;
  // A credential: wiped from memory when the request is dropped.
  bool secret = false;
};

// Raised from any thread; the exchange ends within about a second with kCancelled.
class CancelFlag {
 public:
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

struct Request {
  Request() = default;
  Request(const Request&) = default;
  Request(Request&&) = default;
  Request& operator=(const Request&) = default;
  Request& operator=(Request&&) = default;
  ~Request();

  Method method = Method::kGet;
  std::string url;
  std::vector<Header> headers;
  // Sent as is for kPost; the caller names its type in the headers.
  std::string body;
  std::string user_agent;

  std::chrono::milliseconds connect_timeout{15000};
  // The whole exchange: connect, request, answer head and the body, streamed or not.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Fails when no byte arrives for this long (for downloads without an overall limit).
  std::optional<std::chrono::seconds> stall_timeout;
  // Bodies longer than this fail; an announced longer length fails before any byte.
  std::optional<std::uint64_t> max_body_bytes;

  // Plain http is admitted only when set; redirects are followed only when set, and only
  // to addresses of an admitted scheme.
  bool allow_plain_http = false;
  bool follow_redirects = false;
  bool redirects_https_only = true;

  std::shared_ptr<const CancelFlag> cancel;
};

struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  // The final answer's header fields, name and value trimmed, as they came: at most
  // kMaxResponseHeaders of them, each line at most kMaxResponseHeaderLine bytes (longer
  // ones are left out).
  std::vector<Header> headers;
};

inline constexpr std::size_t kMaxResponseHeaders = 64;
inline constexpr std::size_t kMaxResponseHeaderLine = 8192;

// The value of the first header field of that name (letter case ignored), if any.
std::optional<std::string_view> header_value(const ResponseHead& head, std::string_view name);

struct BodyHandler {
  // Called once, when the head of the final answer has arrived (also for an empty body);
  // returning false ends the exchange with kStoppedByReceiver.
  std::function<bool(const ResponseHead& head)> on_head;
  // One piece of the body as received; returning false ends the exchange likewise.
  std::function<bool(std::string_view piece)> on_piece;
};

enum class FailureKind {
  kCouldNotStart,
  kBadAddress,
  kSchemeRefused,
  kCouldNotResolve,
  kCouldNotConnect,
  kTlsVerification,
  kTimedOut,
  kTooManyRedirects,
  kBodyTooLarge,
  kStoppedByReceiver,
  kCancelled,
  kTransfer,
};

struct Failure {
  FailureKind kind = FailureKind::kTransfer;
  // The transport's own wording, for logs and for messages that quote it. It names the
  // host at most, never the path or the query of the address.
  std::string description;
  // Set when the failure came after the answer's head.
  std::optional<ResponseHead> head;
};

struct Response {
  long status = 0;
  std::string body;
};

class Client {
 public:
  virtual ~Client() = default;
  // The head of the answer once the body has been delivered whole.
  virtual std::expected<ResponseHead, Failure> send(const Request& request, const BodyHandler& handler) const = 0;
};

// Reads the whole body into memory.
std::expected<Response, Failure> fetch(const Client& client, const Request& request);

}  // namespace korvelt::http
