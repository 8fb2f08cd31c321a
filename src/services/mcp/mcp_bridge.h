#pragma once
// The MCP client's shared object, handed to the mcp_ commands as `state` and held by the
// assistant: the database pool of the server registry and what sessions need (secret
// store, HTTP client, limits, the set of open sessions). It keeps no mutable state of its
// own: every operation reads the registry afresh and opens its own sessions, one server
// after another, and no session outlives the operation that opened it (nor the program's
// exit). Safe from any thread.
//
// The assistant's tool loop uses two operations:
//   auto tools = list_enabled_mcp_tools(bridge);          // what it may offer the model
//   auto done = call_mcp_tool(bridge, server_id, tool_name, arguments, approved);
// call_mcp_tool applies every gate itself (enabled, allow-list, the organization's blocked
// tools, approval of tools that are not plain reads), so callers need not repeat them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/mcp_records.h"
#include "services/mcp/mcp_session_services.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class McpBridge {
 public:
  McpBridge(db::DbPool pool, McpSessionServices services) : pool_(std::move(pool)), services_(std::move(services)) {}

  const db::DbPool& pool() const { return pool_; }
  const McpSessionServices& services() const { return services_; }

 private:
  db::DbPool pool_;
  McpSessionServices services_;
};

// Deletes the server's stored environment values, then its row: no value outlives its
// server. A value that cannot be deleted stops before the row goes (KEYCHAIN), so the
// delete can be repeated.
Result<void> delete_mcp_server_and_secrets(const McpBridge& bridge, const SecretStore& secrets, std::string_view id);

// Checks the name, requires the server, stores the trimmed value and lists the name on
// the server; the server as it now stands.
Result<McpServer> set_mcp_server_env_value(const McpBridge& bridge, const SecretStore& secrets,
                                           std::string_view server_id, std::string_view name,
                                           std::string_view value);

}  // namespace korvelt
