#include "services/mcp/http_client.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "records/json/document_reader.h"
#include "services/http/http_client.h"
#include "services/http/http_status.h"
#include "services/http/http_url.h"
#include "services/mcp/mcp_session_services.h"
#include "services/mcp/mcp_wire.h"

namespace korvelt {

namespace {

struct Exchange {
  long status = 0;
  std::string body;
};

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

bool McpHttpClient::join(const std::shared_ptr<ExitSet>& exits) {
  return ExitSet::join(exits, [cancel = cancel_] { cancel->cancel(); }, membership_);
}

namespace {

http::Request post_of(const std::string& url, std::string body, const McpLimits& limits,
                      std::shared_ptr<const http::CancelFlag> cancel) {
  http::Request request;
  request.method = http::Method::kPost;
  request.url = url;
  request.headers.push_back({"content-type", "application/json"});
  request.body = std::move(body);
  request.connect_timeout = limits.http_timeout;
  request.total_timeout = limits.http_timeout;
  request.max_body_bytes = limits.max_message_bytes;
  request.allow_plain_http = true;  // only loopback addresses pass validate_mcp_http_url
  request.cancel = std::move(cancel);
  return request;
}

// The answer's status, and its body when asked for and the status is a success (no other
// body is read).
std::expected<Exchange, http::Failure> post(const http::Client& client, const http::Request& request,
                                            bool read_body) {
  Exchange exchange;
  const http::BodyHandler handler{[&exchange, read_body](const http::ResponseHead& head) {
                                    exchange.status = head.status;
                                    return read_body && http::is_success_status(head.status);
                                  },
                                  [&exchange](std::string_view piece) {
                                    exchange.body.append(piece);
                                    return true;
                                  }};
  auto head = client.send(request, handler);
  if (head) {
    exchange.status = head->status;
    return exchange;
  }
  if (head.error().kind == http::FailureKind::kStoppedByReceiver && head.error().head) {
    exchange.status = head.error().head->status;
    return exchange;
  }
  return std::unexpected(std::move(head.error()));
}

}  // namespace

Result<json::JsonValue> McpHttpClient::request(std::string_view method, const json::JsonValue& params) {
  const std::uint64_t id = next_id_++;
  auto answer = post(*client_, post_of(url_, mcp::request_text(id, method, params.get()), limits_, cancel_), true);
  if (!answer && cancel_->cancelled()) return fail(mcp_session_ended_error());
  if (!answer) return fail(AppError::setup("MCP HTTP request failed: " + answer.error().description));
  if (!http::is_success_status(answer->status)) {
    return fail(AppError::setup("MCP HTTP server returned " + http::status_with_reason(answer->status) + "."));
  }
  auto reply = read_document<json::JsonValue>(answer->body);
  if (!reply) return fail(AppError::setup("MCP HTTP JSON parse failed: " + reply.error()));
  return mcp::reply_result(reply->get());
}

Result<void> McpHttpClient::notify(std::string_view method, const json::JsonValue& params) {
  auto answer = post(*client_, post_of(url_, mcp::notification_text(method, params.get()), limits_, cancel_), false);
  if (!answer && cancel_->cancelled()) return fail(mcp_session_ended_error());
  if (!answer) return fail(AppError::setup("MCP HTTP notify failed: " + answer.error().description));
  if (!http::is_success_status(answer->status)) {
    return fail(AppError::setup("MCP HTTP notify returned " + http::status_with_reason(answer->status) + "."));
  }
  return {};
}

}  // namespace korvelt
