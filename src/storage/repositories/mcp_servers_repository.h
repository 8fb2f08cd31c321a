#pragma once
// The registry of MCP tool servers in mcp_servers: how each is reached (a program started
// with its arguments, or an HTTP endpoint), whether it is enabled, which tools it may
// run, and the names of its environment variables (their values live in the secret
// store). Nothing is cached: every call reads or writes the table afresh. Safe from any
// thread; each call borrows pooled connections. The writers of this process run one at a
// time, so a change built on what was just read (an added environment name) never
// undoes a concurrent one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/mcp_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// The trimmed word "http" or "sse" gives "http"; anything else "stdio".
std::string normalize_mcp_transport(std::string_view transport);

// The first failed rule as VALIDATION: a name, a URL for "http"/"sse" (exact words), a
// command otherwise, and environment names that a child's environment can carry.
Result<void> validate_mcp_server_input(const McpServerInput& input);

// Every server, by name without regard to case. A list column that is not a JSON array of
// texts reads as an empty list.
Result<std::vector<McpServer>> list_mcp_servers(const db::DbPool& pool);
// NOT_FOUND "MCP server was not found."; the id is matched exactly as given.
Result<McpServer> get_mcp_server(const db::DbPool& pool, std::string_view id);
// Checks, clock, id "mcp-" + a random UUID; the stored server is read back.
Result<McpServer> create_mcp_server(const db::DbPool& pool, const McpServerInput& input);
// Replaces every editable column; created_at and the connection result stay.
Result<McpServer> update_mcp_server(const db::DbPool& pool, std::string_view id, const McpServerInput& input);
// Only the row; the environment values are the caller's (see delete_mcp_server_and_secrets).
Result<void> delete_mcp_server(const db::DbPool& pool, std::string_view id);
// After a server test: the time of success and no error, or the error and no time.
Result<void> record_mcp_connection_result(const db::DbPool& pool, std::string_view id,
                                          const std::optional<std::string>& error);
// Lists a trimmed environment name on the server unless it is there already (byte for
// byte); the server as it now stands.
Result<McpServer> add_mcp_env_key(const db::DbPool& pool, std::string_view id, std::string_view name);

// The editable part of a stored server.
McpServerInput mcp_server_input_of(const McpServer& server);

}  // namespace korvelt
