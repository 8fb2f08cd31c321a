/*
 * Runs an updater request on the HTTP client and puts its failures into the updater's error
 * sentences. get() translates the request, feeds the response through a Receiver that lives for
 * that one call, and on failure reads the Receiver's flags together with the client's failure to
 * choose the sentence.
 */
#include "services/updater/update_server_fetcher.h"

#include "base/build_config.h"
#include "base/logger.h"
#include "services/http/curl_http_client.h"
#include "services/http/http_status.h"

namespace korvelt::updater {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::updater";

// Why the fetcher itself ended a transfer; the client only knows that it was stopped.
struct Receiver {
  const HttpBodyHandler& handler;
  bool refused_status = false;
  bool handler_failed = false;

  // The status is checked before the handler hears of the response, so the body of an error page
  // never gets into a manifest or package. Returning false ends the transfer.
  bool start(const http::ResponseHead& head) {
    if (!http::is_success_status(head.status)) {
      refused_status = true;
      return false;
    }
    return guarded([&] { handler.on_start(head.content_length); });
  }

  bool piece(std::string_view data) {
    return guarded([&] { handler.on_chunk({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}); });
  }

  // Turns a standard exception from the handler, such as bad_alloc while a buffer grows, into a
  // stop with a flag, so that it does not unwind through the HTTP client.
  template <typename F>
  bool guarded(F&& call) {
    try {
      call();
      return true;
    } catch (const std::exception&) {
      handler_failed = true;
      return false;
    }
  }
};

http::Request client_request(const HttpRequest& request) {
  http::Request out;
  out.url = request.url;
  out.user_agent = std::string("KorveltTerminal/") + build::kVersion;
  out.connect_timeout = request.connect_timeout;
  out.stall_timeout = request.stall_timeout;
  // Without a total timeout in the updater's request, the client request keeps its own default.
  if (request.total_timeout) out.total_timeout = *request.total_timeout;
  out.max_body_bytes = request.max_bytes;
  out.allow_plain_http = request.allow_loopback_http;
  out.follow_redirects = true;
  // Set whatever allow_loopback_http says: that flag is meant for a plain first address, not for a
  // plain redirect target.
  out.redirects_https_only = true;
  return out;
}

AppError status_error(long code) {
  return AppError::conflict("The update server answered with HTTP status " + std::to_string(code) + ".");
}

AppError fetch_error(const http::Failure& failure, const Receiver& receiver) {
  // The receiver's own reasons come before the failure kind, which cannot tell why a callback
  // stopped the transfer. A 404 sets refused_status in start() and so is reported as "HTTP status
  // 404".
  if (receiver.refused_status && failure.head) return status_error(failure.head->status);
  if (receiver.handler_failed) return AppError::setup("The download could not be kept in memory.");
  switch (failure.kind) {
    case http::FailureKind::kCouldNotStart:
      return AppError::setup("The updater could not start a download.");
    case http::FailureKind::kBodyTooLarge:
      return AppError::conflict("The download from the update server is larger than the updater accepts.");
    case http::FailureKind::kTimedOut:
      return AppError::conflict("The update server did not answer in time.");
    case http::FailureKind::kSchemeRefused:
      return AppError::conflict("The update server sent the download to an address that is not HTTPS.");
    case http::FailureKind::kTlsVerification:
      return AppError::conflict("The certificate of the update server could not be verified.");
    case http::FailureKind::kCouldNotResolve:
    case http::FailureKind::kCouldNotConnect:
      return AppError::conflict("The update server could not be reached.");
    case http::FailureKind::kTooManyRedirects:
      return AppError::conflict("The update server redirected too many times.");
    default:
      return AppError::conflict("The download from the update server failed.");
  }
}

}  // namespace

UpdateServerFetcher::UpdateServerFetcher() : client_(std::make_shared<const http::CurlHttpClient>()) {}

UpdateServerFetcher::UpdateServerFetcher(std::shared_ptr<const http::Client> client) : client_(std::move(client)) {}

Result<void> UpdateServerFetcher::get(const HttpRequest& request, const HttpBodyHandler& handler) {
  // The callbacks refer to this local, so they are valid only until get() returns; its flags are
  // read after send() has come back.
  Receiver receiver{handler};
  const http::BodyHandler body{[&receiver](const http::ResponseHead& head) { return receiver.start(head); },
                               [&receiver](std::string_view piece) { return receiver.piece(piece); }};
  const auto sent = client_->send(client_request(request), body);
  if (sent) return {};
  const auto& failure = sent.error();
  // Status 0 in the log means that the failure carries no response head.
  log::warn(kLogTarget, "update download failed",
            {{"url", request.url},
             {"status", failure.head ? std::to_string(failure.head->status) : std::string("0")},
             {"error", failure.description}});
  return fail(fetch_error(failure, receiver));
}

}  // namespace korvelt::updater
