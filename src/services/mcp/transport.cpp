/*
 * Opens a session with a registered MCP server and carries the protocol's calls over it, whichever
 * transport lies beneath. Connecting checks the configuration and yields a McpTransport holding
 * either an HTTP client or a child-process client. The free functions then speak through its
 * request and notify, so they need no knowledge of the kind. A session has to be initialized
 * before tools are listed or called. Errors from below are handed up unchanged.
 */
#include "services/mcp/transport.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "records/mcp_record_json.h"
#include "services/keyring/provider_secrets.h"
#include "services/mcp/mcp_wire.h"

namespace korvelt {

namespace {

Result<McpTransport> connect_http(const McpServer& server, const McpSessionServices& services) {
  if (!server.url) return fail(AppError::validation("HTTP MCP servers require a URL."));
  auto url = validate_mcp_http_url(*server.url);
  if (!url) return fail(std::move(url.error()));
  if (!services.http) return fail(AppError::setup("HTTP client init failed: " + services.http_init_error));
  McpHttpClient client(std::move(*url), services.http, services.limits);
  // Joining comes before any request, so a session refused by the exit set ends here with nothing
  // sent.
  if (!client.join(services.exits)) {
    return fail(mcp_session_ended_error());
  }
  return McpTransport(std::move(client));
}

Result<McpTransport> connect_stdio(const McpServer& server, const McpSessionServices& services) {
  McpStdioLaunch launch;
  launch.program = server.command;
  launch.args = server.args;
  // A blank folder counts as unset: "  " leaves working_dir empty, while " /srv" is passed on with
  // its space, since the trimming serves only the test.
  if (server.cwd && !trim_text(*server.cwd).empty()) launch.working_dir = *server.cwd;
  if (services.secrets) launch.environment = load_mcp_env_secrets(*services.secrets, server.id, server.env_keys);
  auto client = McpStdioClient::start(launch, services);
  if (!client) return fail(std::move(client.error()));
  return McpTransport(std::move(*client));
}

}  // namespace

Result<json::JsonValue> McpTransport::request(std::string_view method, const json::JsonValue& params) {
  // The variant holds the HTTP client by value but the stdio client through a unique_ptr, hence
  // "." in one branch and "->" in the other; if constexpr compiles only the branch that fits.
  return std::visit(
      [&](auto& session) -> Result<json::JsonValue> {
        if constexpr (std::is_same_v<std::decay_t<decltype(session)>, McpHttpClient>) {
          return session.request(method, params);
        } else {
          return session->request(method, params);
        }
      },
      session_);
}

Result<void> McpTransport::notify(std::string_view method, const json::JsonValue& params) {
  return std::visit(
      [&](auto& session) -> Result<void> {
        if constexpr (std::is_same_v<std::decay_t<decltype(session)>, McpHttpClient>) {
          return session.notify(method, params);
        } else {
          return session->notify(method, params);
        }
      },
      session_);
}

// The pointer is borrowed: it stays valid when the transport is moved, and dies with the session.
McpStdioClient* McpTransport::stdio() const {
  const auto* client = std::get_if<std::unique_ptr<McpStdioClient>>(&session_);
  return client ? client->get() : nullptr;
}

Result<McpTransport> connect_mcp_transport(const McpServer& server, const McpSessionServices& services) {
  if (server.transport == "http" || server.transport == "sse") return connect_http(server, services);
  return connect_stdio(server, services);
}

Result<void> mcp_initialize(McpTransport& session) {
  // The server's answer (its version, capabilities, name) is not needed for tools.
  if (auto answered = session.request("initialize", mcp::initialize_params()); !answered) {
    return fail(std::move(answered.error()));
  }
  return session.notify("notifications/initialized", json::JsonValue(nlohmann::json::object()));
}

// Taking the session by value makes the caller move it in, and destroying the parameter ends it. A
// moved-from stdio transport holds a null client, so it must not be used for requests again.
void close_mcp_transport(McpTransport session) {
  // The stdio client's destructor kills and reaps; an HTTP session sends nothing.
  (void)session;
}

Result<std::vector<McpTool>> list_tools(McpTransport& session) {
  auto result = session.request("tools/list", json::JsonValue(nlohmann::json::object()));
  if (!result) return fail(std::move(result.error()));
  std::vector<McpTool> tools;
  const nlohmann::json& value = result->get();
  // A reply without a "tools" array counts as an empty list, not an error. With three items of
  // which the second is unreadable, the first and third are returned in that order.
  if (!value.is_object()) return tools;
  const auto listed = value.find("tools");
  if (listed == value.end() || !listed->is_array()) return tools;
  for (const auto& item : *listed) {
    if (auto tool = read_mcp_tool(item)) tools.push_back(std::move(*tool));
  }
  return tools;
}

Result<json::JsonValue> call_tool(McpTransport& session, std::string_view name, const json::JsonValue& arguments) {
  nlohmann::json params = nlohmann::json::object();
  params["arguments"] = arguments.get();
  params["name"] = std::string(name);
  return session.request("tools/call", json::JsonValue(std::move(params)));
}

AppError mcp_session_ended_error() {
  return AppError::setup("Korvelt Terminal is closing; the MCP session was ended.");
}

}  // namespace korvelt
