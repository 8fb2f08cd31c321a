/*
 * Keeps an MCP server's row and its environment secrets in step across two stores, the database
 * and the secret store. The row lists the variable names and the secret store holds the values, so
 * the order of the writes decides what a failure leaves behind.
 */
#include "services/mcp/mcp_bridge.h"

#include "records/input_checks.h"
#include "base/text.h"
#include "services/keyring/provider_secrets.h"
#include "storage/repositories/mcp_servers_repository.h"

namespace korvelt {

Result<void> delete_mcp_server_and_secrets(const McpBridge& bridge, const SecretStore& secrets, std::string_view id) {
  auto server = get_mcp_server(bridge.pool(), id);
  if (!server) return fail(std::move(server.error()));
  for (const auto& name : server->env_keys) {
    const std::string trimmed = trim_text(name);
    // A name the store would refuse never had a value.
    if (!check_environment_name(trimmed)) continue;
    // Secrets go before the row, which is the only list of their names here. If one cannot be
    // cleared, the row stays and the delete can be repeated.
    if (auto removed = clear_mcp_env_secret(secrets, server->id, trimmed); !removed) return removed;
  }
  return delete_mcp_server(bridge.pool(), id);
}

Result<McpServer> set_mcp_server_env_value(const McpBridge& bridge, const SecretStore& secrets,
                                           std::string_view server_id, std::string_view name,
                                           std::string_view value) {
  const std::string trimmed = trim_text(name);
  if (trimmed.empty()) return fail(AppError::validation("Environment variable name is required."));
  if (auto checked = check_environment_name(trimmed); !checked) return fail(std::move(checked.error()));
  // Trimming only tests for a blank value; the value itself is passed on with its spaces.
  if (trim_text(value).empty()) return fail(AppError::validation("Environment variable value is required."));
  // The server first: a value stored for no server would outlive every delete.
  if (auto server = get_mcp_server(bridge.pool(), server_id); !server) return fail(std::move(server.error()));
  // The value is stored before its name is listed, so a failed store adds no name to the row.
  if (auto stored = set_mcp_env_secret(secrets, server_id, trimmed, value); !stored) {
    return fail(std::move(stored.error()));
  }
  return add_mcp_env_key(bridge.pool(), server_id, trimmed);
}

}  // namespace korvelt
