/*
 * Runs one HTTP exchange per send() on a fresh libcurl easy handle and turns its outcome into a
 * ResponseHead or a Failure. A Transfer on the stack of send() is the state the callbacks share:
 * read_header collects fields and reports the final head through start_body, write_body passes
 * pieces on under the size cap, and check_cancel polls for a stop. A callback can only tell
 * libcurl to go on or abort, so the body and head callbacks note their reason in Transfer, where
 * failure_kind looks before it reads the curl code.
 */
#include "services/http/curl_http_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <memory>

#include "base/secret_text.h"
#include "base/text.h"
#include "services/http/http_url.h"

namespace korvelt::http {

namespace {

constexpr long kMaxRedirects = 5;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Header lines may carry credentials, so they are wiped before libcurl frees them.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() {
    for (auto* item = list; item != nullptr; item = item->next) {
      std::string_view line(item->data);
      OPENSSL_cleanse(item->data, line.size());
    }
    curl_slist_free_all(list);
  }
};

// What the callbacks saw; libcurl's own result cannot tell these apart.
struct Transfer {
  const Request& request;
  const BodyHandler& handler;
  CURL* curl;
  const ExitSet* exits = nullptr;
  bool head_seen = false;
  bool stopped = false;
  bool too_large = false;
  bool location_seen = false;
  std::uint64_t received = 0;
  std::vector<Header> headers{};  // of the answer whose head is being read
  std::optional<ResponseHead> head{};  // of the final answer, once its header block ended
};

// Builds the head from the handle and moves the collected headers out of the transfer. start_body
// saves that first result, so later calls from send() get a copy of it with the headers still in
// place.
ResponseHead read_head(Transfer& transfer) {
  if (transfer.head) return *transfer.head;
  ResponseHead head;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &head.status);
  // libcurl reports -1 when no length was announced; content_length then stays empty, which
  // differs from an announced 0.
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
  head.headers = std::move(transfer.headers);
  transfer.headers.clear();
  return head;
}

void keep_header(Transfer& transfer, std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || line.size() > kMaxResponseHeaderLine ||
      transfer.headers.size() >= kMaxResponseHeaders) {
    return;
  }
  transfer.headers.push_back({trim_text(line.substr(0, colon)), trim_text(line.substr(colon + 1))});
}

// Returns false when the receiver does not want this answer.
bool start_body(Transfer& transfer) {
  // read_header, write_body and send() can all get here. head_seen lets on_head run once; later
  // calls repeat the verdict, including a stop that on_piece asked for.
  if (transfer.head_seen) return !transfer.stopped;
  transfer.head_seen = true;
  // An exception must not unwind through libcurl's C frames, so one thrown by the handler becomes
  // a stop.
  try {
    transfer.head = read_head(transfer);
    if (transfer.handler.on_head && !transfer.handler.on_head(*transfer.head)) transfer.stopped = true;
  } catch (const std::exception&) {
    transfer.stopped = true;
  }
  return !transfer.stopped;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!start_body(transfer)) return 0;
  const auto& cap = transfer.request.max_body_bytes;
  // received never exceeds the cap, so the subtraction cannot wrap. With a cap of 100 and 90
  // received, a piece of 11 is refused whole, and the receiver gets none of it.
  if (cap && length > *cap - transfer.received) {
    transfer.too_large = true;
    return 0;
  }
  transfer.received += length;
  try {
    if (transfer.handler.on_piece && !transfer.handler.on_piece({data, length})) {
      transfer.stopped = true;
      return 0;
    }
  } catch (const std::exception&) {
    transfer.stopped = true;
    return 0;
  }
  return length;
}

// The head is reported when the final answer's header block ends, so a receiver learns the
// status even when the body is slow or never comes.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // Interim answers and redirects each begin with their own status line; resetting here keeps
  // their headers out of the final head.
  if (starts_with_ascii_ignoring_case(line, "http/")) {
    transfer.location_seen = false;
    transfer.headers.clear();
    return length;
  }
  if (starts_with_ascii_ignoring_case(line, "location:")) transfer.location_seen = true;
  if (line != "\r\n" && line != "\n") {
    keep_header(transfer, line);
    return length;
  }
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  const bool interim = status < 200;
  // With following on, a 302 with a Location is passed over because another answer comes after it.
  // A 302 without one, or any 3xx with following off, is itself final and gets reported.
  const bool followed = transfer.request.follow_redirects && status >= 300 && status < 400 && transfer.location_seen;
  if (interim || followed) return length;
  return start_body(transfer) ? length : 0;
}

// libcurl calls this throughout the transfer, about once a second when nothing moves. A nonzero
// result ends it with CURLE_ABORTED_BY_CALLBACK, which failure_kind maps to kCancelled.
int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.exits && transfer.exits->ended()) return 1;
  return transfer.request.cancel && transfer.request.cancel->cancelled() ? 1 : 0;
}

// Only whole mebibytes are shortened: 16777216 gives "16 MiB", while 1500000 stays "1500000
// bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

FailureKind failure_kind(CURLcode code, const Transfer& transfer) {
  // The flags must be tested before the code: a callback returning 0 gives the same write error
  // for a receiver's stop and for the cap, and the switch would turn both into kTransfer.
  if (transfer.stopped) return FailureKind::kStoppedByReceiver;
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return FailureKind::kBodyTooLarge;
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return FailureKind::kCancelled;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::kTimedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FailureKind::kSchemeRefused;
    case CURLE_URL_MALFORMAT:
      return FailureKind::kBadAddress;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return FailureKind::kTlsVerification;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FailureKind::kCouldNotResolve;
    case CURLE_COULDNT_CONNECT:
      return FailureKind::kCouldNotConnect;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::kTooManyRedirects;
    default:
      return FailureKind::kTransfer;
  }
}

// To libcurl a timeout of 0 means its default for connecting and no limit for the whole transfer,
// so anything below 1 ms is raised to 1 ms.
long to_millis(std::chrono::milliseconds limit) { return static_cast<long>(std::max<std::int64_t>(limit.count(), 1)); }

void set_options(CURL* curl, const Request& request, Transfer& transfer, HeaderList& headers, char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads
  // sending.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!request.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  const char* schemes = request.allow_plain_http ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, schemes);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.redirects_https_only ? "https" : schemes);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, to_millis(request.connect_timeout));
  if (request.total_timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, to_millis(*request.total_timeout));
  if (request.stall_timeout) {
    // Together these two end the transfer when its speed stays below 1 byte per second for
    // stall_timeout seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout->count()));
  }
  if (request.max_body_bytes) {
    // This covers a length announced up front; a body that announces none is counted in
    // write_body.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.max_body_bytes));
  }
  // A proxy from the environment must never see traffic meant for this computer.
  if (is_loopback_url(request.url)) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (request.method == Method::kPost) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the body, so the request must stay unchanged
    // until the transfer ends. The explicit size lets the body contain NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  for (const auto& header : request.headers) {
    std::string line = header.name + ": " + header.value;
    // libcurl copies the line into the list, so the local string, which may hold a credential, can
    // be wiped at once.
    headers.list = curl_slist_append(headers.list, line.c_str());
    wipe_secret(line);
  }
  // libcurl would otherwise wait for a "100 Continue" before sending a larger body.
  headers.list = curl_slist_append(headers.list, "Expect:");
  // The list is not copied either; send() owns it through HeaderList until after
  // curl_easy_perform.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancel);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; without this check_cancel would never run.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// The static makes curl_global_init run once, even when several threads arrive together. A failure
// is kept too, so later calls return it without another try.
CURLcode global_init_result() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

}  // namespace

std::expected<ResponseHead, Failure> CurlHttpClient::send(const Request& request, const BodyHandler& handler) const {
  if (const CURLcode init = global_init_result(); init != CURLE_OK) {
    return std::unexpected(Failure{FailureKind::kCouldNotStart, curl_easy_strerror(init), std::nullopt});
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(Failure{FailureKind::kCouldNotStart, "could not start a transfer", std::nullopt});
  if (exits_ && exits_->ended()) return std::unexpected(Failure{FailureKind::kCancelled, "the program is closing", std::nullopt});
  Transfer transfer{request, handler, curl.get()};
  transfer.exits = exits_.get();
  HeaderList headers;
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_options(curl.get(), request, transfer, headers, error_buffer);
  const CURLcode code = curl_easy_perform(curl.get());
  // An empty body never reaches the write callback, so its head is reported here.
  if (code == CURLE_OK && start_body(transfer)) return read_head(transfer);
  Failure failure;
  // CURLE_OK gets this far only when the receiver refused the head in the start_body call just
  // above.
  failure.kind = code == CURLE_OK ? FailureKind::kStoppedByReceiver : failure_kind(code, transfer);
  failure.description = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
  // curl words a stop at the cap as a failure to write; say what happened instead.
  if (failure.kind == FailureKind::kBodyTooLarge && request.max_body_bytes) {
    failure.description = "the answer is larger than " + size_text(*request.max_body_bytes);
  }
  if (transfer.head_seen) failure.head = read_head(transfer);
  return std::unexpected(std::move(failure));
}

// Starts libcurl here so that a failure surfaces when the client is made, not at the first send().
Result<std::shared_ptr<const Client>> make_curl_client(std::shared_ptr<const ExitSet> exits) {
  if (const CURLcode init = global_init_result(); init != CURLE_OK) {
    return fail(AppError::setup(curl_easy_strerror(init)));
  }
  return std::make_shared<const CurlHttpClient>(std::move(exits));
}

}  // namespace korvelt::http
