/*
 * Performs one blocking GET per call with libcurl and streams the body to the caller's handler.
 * get() creates a fresh handle and a Transfer, set_options connects the two, and write_body runs
 * inside curl_easy_perform, checking status and size before it passes bytes on. When a callback
 * refuses to go on, it leaves a flag in the Transfer. transfer_error reads those flags before
 * libcurl's own code, because the code would just say that writing failed.
 */
#include "services/updater/curl_http_fetcher.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "app/build_config.h"
#include "app/logger.h"

namespace korvelt::updater {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::updater";
// Five redirects are followed; a sixth ends the transfer with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMaxRedirects = 5;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What the write callback saw; libcurl's own result cannot tell these apart.
struct Transfer {
  const HttpRequest& request;
  const HttpBodyHandler& handler;
  CURL* curl;
  bool started = false;
  bool refused_status = false;
  bool too_large = false;
  bool handler_failed = false;
  // Bytes accepted so far. It stays at or below max_bytes, which the subtraction in write_body
  // depends on.
  std::uint64_t received = 0;
};

// Gives 0 when no response arrived, for example after a failed connection, and that is the status
// then logged.
long response_code(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool is_success_status(long code) { return code >= 200 && code < 300; }

// Returns false when the answer is not one whose body we take.
bool start_body(Transfer& transfer) {
  if (transfer.started) return true;
  // Set before the checks, so on_start is called at most once even if it throws.
  transfer.started = true;
  // CURLOPT_FAILONERROR deals with 400 and above. This test also turns away answers such as 304,
  // which libcurl does not count as errors.
  if (!is_success_status(response_code(transfer.curl))) {
    transfer.refused_status = true;
    return false;
  }
  // libcurl reports -1 for an unknown length. That becomes an empty optional, while an announced
  // length of 0 is passed on as 0.
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // An exception must not travel through libcurl's C frames, so it is turned into a flag and a
  // refusal.
  try {
    transfer.handler.on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                          : std::nullopt);
  } catch (const std::exception&) {
    transfer.handler_failed = true;
    return false;
  }
  return true;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Returning fewer bytes than were offered makes libcurl abort the transfer with a write error.
  if (!start_body(transfer)) return 0;
  // Subtracting avoids the overflow that adding could cause. With max_bytes 100 and 90 received, a
  // chunk of 10 passes and one of 11 is refused. This also covers bodies whose length was not
  // announced.
  if (length > transfer.request.max_bytes - transfer.received) {
    transfer.too_large = true;
    return 0;
  }
  transfer.received += length;
  try {
    transfer.handler.on_chunk({reinterpret_cast<const std::uint8_t*>(data), length});
  } catch (const std::exception&) {
    transfer.handler_failed = true;
    return 0;
  }
  return length;
}

AppError status_error(long code) {
  return AppError::conflict("The update server answered with HTTP status " + std::to_string(code) + ".");
}

AppError transfer_error(CURLcode code, const Transfer& transfer) {
  if (transfer.refused_status) return status_error(response_code(transfer.curl));
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return AppError::conflict("The download from the update server is larger than the updater accepts.");
  }
  if (transfer.handler_failed) return AppError::setup("The download could not be kept in memory.");
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
      return status_error(response_code(transfer.curl));
    // The connect, stall and total limits all end in this one code, so they share a message.
    case CURLE_OPERATION_TIMEDOUT:
      return AppError::conflict("The update server did not answer in time.");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return AppError::conflict("The update server sent the download to an address that is not HTTPS.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return AppError::conflict("The certificate of the update server could not be verified.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return AppError::conflict("The update server could not be reached.");
    case CURLE_TOO_MANY_REDIRECTS:
      return AppError::conflict("The update server redirected too many times.");
    default:
      return AppError::conflict("The download from the update server failed.");
  }
}

void set_options(CURL* curl, const HttpRequest& request, Transfer& transfer, char* error_buffer) {
  // libcurl copies text options, so this local may go when the function returns.
  const std::string user_agent = std::string("KorveltTerminal/") + build::kVersion;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.allow_loopback_http ? "http,https" : "https");
  // Stays HTTPS even when the first request may use plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host being contacted.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count() * 1000));
  // Together with the next option this aborts when the speed stays below one byte per second for
  // stall_timeout seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  if (request.total_timeout) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count() * 1000));
  }
  // Loopback test servers must not be sent through a proxy from the environment.
  if (request.allow_loopback_http) curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  // libcurl keeps this pointer, not a copy, so the Transfer must stay in place while
  // curl_easy_perform runs.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

}  // namespace

CurlHttpFetcher::CurlHttpFetcher() {
  static std::once_flag once;
  // The flag is static, so global setup runs once however many fetchers are built, even from
  // several threads at a time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<void> CurlHttpFetcher::get(const HttpRequest& request, const HttpBodyHandler& handler) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(AppError::setup("The updater could not start a download."));
  Transfer transfer{request, handler, curl.get()};
  // Zero-filled so that an empty first byte means libcurl left no detail; the log then uses
  // curl_easy_strerror.
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_options(curl.get(), request, transfer, error_buffer);
  const CURLcode code = curl_easy_perform(curl.get());
  // An empty body never reaches the write callback, so its start is reported here.
  if (code == CURLE_OK && start_body(transfer)) return {};
  // Also reached with CURLE_OK, when start_body refuses an answer without a body; the flag it set
  // then selects the error.
  log::warn(kLogTarget, "update download failed",
            {{"url", request.url},
             {"status", std::to_string(response_code(curl.get()))},
             {"error", error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code)}});
  return fail(transfer_error(code, transfer));
}

}  // namespace korvelt::updater
