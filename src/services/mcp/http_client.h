#pragma once
// One MCP session with a server spoken to by HTTP POST: every message is one request whose
// body is the message, accepting JSON or an event stream. A request's answer is the one
// JSON value of a JSON body, or, in an event stream, the message that answers the
// request's id (the same bound on the body holds for both). The session id the server
// gives in its first answer ("Mcp-Session-Id") goes with every later message. Servers
// registered as "sse" are spoken to the same way. Plain http is admitted only to this
// computer. No error text names the address: its user info or query may carry a
// credential. Each exchange is bounded as a whole (sending included) by the HTTP limit,
// and the program's exit cancels one in progress (the session set). Owned and used by one
// caller at a time; the HTTP client is shared and stateless.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/exit_set.h"
#include "base/app_error.h"
#include "records/json/json_value.h"
#include "services/mcp/mcp_limits.h"

namespace korvelt {

namespace http {
class CancelFlag;
class Client;
}

class McpHttpClient {
 public:
  McpHttpClient(std::string url, std::shared_ptr<const http::Client> client, McpLimits limits);

  // Puts the session in the set, so that exit cancels its exchange; false when the
  // program is closing.
  bool join(const std::shared_ptr<ExitSet>& exits);

  // SETUP "MCP HTTP request failed: …", "MCP HTTP server returned {status}.",
  // "MCP HTTP JSON parse failed: …" or, for an event stream that ends unanswered, "MCP
  // HTTP server ended its event stream without answering."; then the reply rule.
  Result<json::JsonValue> request(std::string_view method, const json::JsonValue& params);
  // Any 2xx answer succeeds, whatever its body.
  Result<void> notify(std::string_view method, const json::JsonValue& params);

  const std::string& url() const { return url_; }

 private:
  // Keeps the first session id the server gives; SETUP when it is not visible text.
  Result<void> keep_session(const std::optional<std::string>& session_id);

  std::string url_;
  std::shared_ptr<const http::Client> client_;
  McpLimits limits_;
  std::shared_ptr<http::CancelFlag> cancel_;
  ExitSet::Membership membership_;
  std::uint64_t next_id_ = 1;
  std::string session_id_;
};

// Trims the address and checks it: VALIDATION when blank, when it does not begin with
// "http://" or "https://" (case counts), or when plain http leaves this computer.
Result<std::string> validate_mcp_http_url(std::string_view url);

}  // namespace korvelt
