/*
 * Carries MCP messages over HTTP POST. request and notify build a message, post sends it and
 * gathers status, session id and either a JSON body or the matching event into an Exchange, and
 * the caller turns that into a result or an error. The session id and the message counter are the
 * state carried from one call to the next, without a lock. A shared cancel flag lets the exit set
 * break off an exchange in progress.
 */
#include "services/mcp/http_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "records/json/document_reader.h"
#include "services/http/event_stream.h"
#include "services/http/http_client.h"
#include "services/http/http_status.h"
#include "services/http/http_url.h"
#include "services/mcp/mcp_session_services.h"
#include "services/mcp/mcp_wire.h"

namespace korvelt {

namespace {

// What one POST brought back. A JSON answer fills `body`; an event stream fills `answer` or
// `event_error` instead and leaves `body` empty.
struct Exchange {
  long status = 0;
  std::string body;
  std::optional<std::string> session_id;
  bool event_stream = false;
  std::optional<nlohmann::json> answer;  // the event that answers the request
  std::string event_error;
};

constexpr std::string_view kSessionHeader = "Mcp-Session-Id";

// A session id is visible ASCII; anything else is not sent back.
bool is_session_id(std::string_view id) {
  // The range leaves out space, CR and LF, so the id cannot break the header line it is sent back
  // in: "abc-1" passes, "a b" does not.
  return !id.empty() && id.size() <= 1024 && std::ranges::all_of(id, [](char c) { return c >= 0x21 && c <= 0x7e; });
}

}  // namespace

Result<std::string> validate_mcp_http_url(std::string_view url) {
  std::string trimmed = trim_text(url);
  if (trimmed.empty()) return fail(AppError::validation("MCP server URL is required for HTTP transport."));
  const bool plain = trimmed.starts_with("http://");
  if (!plain && !trimmed.starts_with("https://")) {
    return fail(AppError::validation("MCP HTTP URL must start with http:// or https://."));
  }
  // Messages and tool output would cross the network readable by anyone on the way.
  if (plain && !http::is_loopback_url(trimmed)) {
    return fail(AppError::validation("MCP HTTP URL must use https:// unless the server runs on this computer."));
  }
  return trimmed;
}

McpHttpClient::McpHttpClient(std::string url, std::shared_ptr<const http::Client> client, McpLimits limits)
    : url_(std::move(url)),
      client_(std::move(client)),
      limits_(limits),
      cancel_(std::make_shared<http::CancelFlag>()) {}

// The callback holds its own share of the flag and not `this`, so running it never touches the
// client object.
bool McpHttpClient::join(const std::shared_ptr<ExitSet>& exits) {
  return ExitSet::join(exits, [cancel = cancel_] { cancel->cancel(); }, membership_);
}

namespace {

http::Request post_of(const std::string& url, const std::string& session_id, std::string body,
                      const McpLimits& limits, std::shared_ptr<const http::CancelFlag> cancel) {
  http::Request request;
  request.method = http::Method::kPost;
  request.url = url;
  request.headers.push_back({"content-type", "application/json"});
  request.headers.push_back({"accept", "application/json, text/event-stream"});
  // Empty until the server has given an id, so the first message goes without the header.
  if (!session_id.empty()) request.headers.push_back({std::string(kSessionHeader), session_id});
  request.body = std::move(body);
  request.connect_timeout = limits.http_timeout;
  request.total_timeout = limits.http_timeout;
  request.max_body_bytes = limits.max_message_bytes;
  request.allow_plain_http = true;  // only loopback addresses pass validate_mcp_http_url
  request.cancel = std::move(cancel);
  return request;
}

// Compares the beginning only, so "text/event-stream; charset=utf-8" counts too. Without a content
// type the body is treated as JSON.
bool is_event_stream(const http::ResponseHead& head) {
  const auto type = http::header_value(head, "content-type");
  return type && starts_with_ascii_ignoring_case(*type, "text/event-stream");
}

// Takes the message of one event when it answers `id`; false then ends the stream.
bool take_event(Exchange& exchange, std::string_view data, std::optional<std::uint64_t> id) {
  // An event that does not parse ends the stream, and its error text is kept for the caller.
  auto message = read_document<json::JsonValue>(data);
  if (!message) {
    exchange.event_error = std::move(message.error().text);
    return false;
  }
  // Other messages, such as server notifications or replies to another id, are passed over and the
  // stream goes on.
  if (!id || !mcp::is_reply_to(message->get(), *id)) return true;
  exchange.answer = std::move(message->get());
  return false;
}

// The answer's status and session id, and, when asked for (`id` for a request, none for a
// notification) and the status is a success, its body or the event that answers.
std::expected<Exchange, http::Failure> post(const http::Client& client, const http::Request& request,
                                            bool read_body, std::optional<std::uint64_t> id) {
  Exchange exchange;
  http::EventStreamReader events;
  // The first callback sees the head before any body and decides whether the body is wanted; the
  // second relies on the `event_stream` flag set here.
  const http::BodyHandler handler{[&exchange, read_body](const http::ResponseHead& head) {
                                    exchange.status = head.status;
                                    if (auto session = http::header_value(head, kSessionHeader)) {
                                      exchange.session_id = std::string(*session);
                                    }
                                    exchange.event_stream = is_event_stream(head);
                                    return read_body && http::is_success_status(head.status);
                                  },
                                  [&](std::string_view piece) {
                                    if (!exchange.event_stream) {
                                      exchange.body.append(piece);
                                      return true;
                                    }
                                    // One reader takes all the pieces in order, since an event may
                                    // be split between two of them.
                                    return events.add_piece(piece, [&](std::string_view data) {
                                      return take_event(exchange, data, id);
                                    });
                                  }};
  auto head = client.send(request, handler);
  if (head) {
    exchange.status = head->status;
    return exchange;
  }
  // Stopping early comes back from send as a failure, but here it is a normal end: the body was
  // not wanted or the answer was found. A 404 stops at the head and still returns an Exchange with
  // status 404.
  if (head.error().kind == http::FailureKind::kStoppedByReceiver && head.error().head) {
    exchange.status = head.error().head->status;
    return exchange;
  }
  return std::unexpected(std::move(head.error()));
}

}  // namespace

Result<void> McpHttpClient::keep_session(const std::optional<std::string>& session_id) {
  // The first id stays for the life of the client; later ones are ignored without being checked.
  if (!session_id_.empty() || !session_id) return {};
  if (!is_session_id(*session_id)) return fail(AppError::setup("MCP HTTP server sent a session id that is not visible text."));
  session_id_ = *session_id;
  return {};
}

Result<json::JsonValue> McpHttpClient::request(std::string_view method, const json::JsonValue& params) {
  // The number is used up even when the exchange fails, so request 2 never shares an id with a
  // failed request 1.
  const std::uint64_t id = next_id_++;
  auto answer = post(*client_, post_of(url_, session_id_, mcp::request_text(id, method, params.get()), limits_, cancel_),
                     true, id);
  // Checked before the general failure, so that closing the program is reported as an ended
  // session and not as a network fault.
  if (!answer && cancel_->cancelled()) return fail(mcp_session_ended_error());
  if (!answer) return fail(AppError::setup("MCP HTTP request failed: " + answer.error().description));
  // Tested before the session id is kept, so an error answer cannot set the session.
  if (!http::is_success_status(answer->status)) {
    return fail(AppError::setup("MCP HTTP server returned " + http::status_with_reason(answer->status) + "."));
  }
  if (auto kept = keep_session(answer->session_id); !kept) return fail(std::move(kept.error()));
  if (answer->event_stream) {
    // A parse error comes first: it also leaves `answer` empty and would otherwise be reported as
    // a stream that ended unanswered.
    if (!answer->event_error.empty()) return fail(AppError::setup("MCP HTTP JSON parse failed: " + answer->event_error));
    if (!answer->answer) return fail(AppError::setup("MCP HTTP server ended its event stream without answering."));
    return mcp::reply_result(*answer->answer);
  }
  auto reply = read_document<json::JsonValue>(answer->body);
  if (!reply) return fail(AppError::setup("MCP HTTP JSON parse failed: " + reply.error().text));
  return mcp::reply_result(reply->get());
}

Result<void> McpHttpClient::notify(std::string_view method, const json::JsonValue& params) {
  auto answer =
      post(*client_, post_of(url_, session_id_, mcp::notification_text(method, params.get()), limits_, cancel_), false, {});
  if (!answer && cancel_->cancelled()) return fail(mcp_session_ended_error());
  if (!answer) return fail(AppError::setup("MCP HTTP notify failed: " + answer.error().description));
  if (!http::is_success_status(answer->status)) {
    return fail(AppError::setup("MCP HTTP notify returned " + http::status_with_reason(answer->status) + "."));
  }
  return {};
}

}  // namespace korvelt
