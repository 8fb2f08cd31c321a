#pragma once
// One short MCP session with one registered server, over a child's standard streams or
// over HTTP POST, always used in the order: connect, handshake, requests, close. Request
// ids count from 1 per session. Dropping a session without close ends it just the same
// (a stdio server's process group is killed and reaped). A session belongs to one caller
// and is used strictly in turn; sessions share nothing but the stateless HTTP client.

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "records/json/json_value.h"
#include "records/mcp_records.h"
#include "services/mcp/http_client.h"
#include "services/mcp/mcp_limits.h"
#include "services/mcp/mcp_session_services.h"
#include "services/mcp/stdio_client.h"

namespace korvelt {

class McpTransport {
 public:
  explicit McpTransport(std::unique_ptr<McpStdioClient> stdio) : session_(std::move(stdio)) {}
  explicit McpTransport(McpHttpClient http) : session_(std::move(http)) {}

  Result<json::JsonValue> request(std::string_view method, const json::JsonValue& params);
  Result<void> notify(std::string_view method, const json::JsonValue& params);

  // The stdio session's client; null for HTTP.
  McpStdioClient* stdio() const;

 private:
  std::variant<std::unique_ptr<McpStdioClient>, McpHttpClient> session_;
};

// "http" or "sse" (exactly) opens an HTTP session, anything else starts the child with the
// server's command, arguments, working folder and stored environment values.
Result<McpTransport> connect_mcp_transport(const McpServer& server, const McpSessionServices& services);

// "initialize" with protocol version "2024-11-05", then "notifications/initialized".
Result<void> mcp_initialize(McpTransport& session);

// Ends the session: a stdio server's group is killed and the child reaped within the
// close wait. Never fails.
void close_mcp_transport(McpTransport session);

// "tools/list" once; items that are not tools are dropped.
Result<std::vector<McpTool>> list_tools(McpTransport& session);

// "tools/call" with the arguments unchanged; the reply's result.
Result<json::JsonValue> call_tool(McpTransport& session, std::string_view name, const json::JsonValue& arguments);

}  // namespace korvelt
