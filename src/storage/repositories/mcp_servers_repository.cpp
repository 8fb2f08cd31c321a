/*
 * Keeps the MCP server registry: input is validated, normalised into column values and written,
 * and rows are decoded back into McpServer. Create, update, delete, recording a test result and
 * adding an environment name take one process-wide mutex before touching the table, while plain
 * reads take no lock. Create and update end by reading the row back. The update logic sits in
 * update_unlocked, so that adding an environment name can read, change and write under a single
 * hold of the mutex.
 */
#include "storage/repositories/mcp_servers_repository.h"

#include <algorithm>
#include <mutex>

#include "base/clock.h"
#include "records/input_checks.h"
#include "base/text.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kListAll =
    "SELECT id, name, transport, url, command, args_json, cwd, enabled, allowed_tools_json, allow_all_tools,\n"
    "         env_keys_json, last_error, last_connected_at, created_at, updated_at\n"
    "         FROM mcp_servers ORDER BY name COLLATE NOCASE ASC";
constexpr std::string_view kGetOne =
    "SELECT id, name, transport, url, command, args_json, cwd, enabled, allowed_tools_json, allow_all_tools,\n"
    "         env_keys_json, last_error, last_connected_at, created_at, updated_at\n"
    "         FROM mcp_servers WHERE id = ?";
constexpr std::string_view kInsert =
    "INSERT INTO mcp_servers (id, name, transport, url, command, args_json, cwd, enabled, allowed_tools_json,\n"
    "         allow_all_tools, env_keys_json, created_at, updated_at)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// created_at, last_error and last_connected_at are absent from the SET list, which is what
// preserves them across an edit. The id is the last parameter, after updated_at.
constexpr std::string_view kUpdate =
    "UPDATE mcp_servers SET name = ?, transport = ?, url = ?, command = ?, args_json = ?, cwd = ?, enabled = ?,\n"
    "         allowed_tools_json = ?, allow_all_tools = ?, env_keys_json = ?, updated_at = ?\n"
    "         WHERE id = ?";
constexpr std::string_view kDelete = "DELETE FROM mcp_servers WHERE id = ?";
constexpr std::string_view kRecordResult =
    "UPDATE mcp_servers SET last_connected_at = ?, last_error = ?, updated_at = ? WHERE id = ?";

// The fallback keeps one malformed list column from making the server unreadable. For
// allowed_tools this means no listed tools; allow_all_tools comes from its own column and is not
// widened by it.
std::vector<std::string> stored_list(std::string_view text) { return read_text_list(text).value_or(std::vector<std::string>{}); }

db::DbResult<McpServer> decode_mcp_server_row(db::RowReader& row) {
  McpServer server;
  server.id = row.text("id");
  server.name = row.text("name");
  server.transport = row.text("transport");
  server.url = row.optional_text("url");
  server.command = row.text("command");
  server.args = stored_list(row.text("args_json"));
  server.cwd = row.optional_text("cwd");
  server.enabled = row.integer("enabled") != 0;
  server.allowed_tools = stored_list(row.text("allowed_tools_json"));
  server.allow_all_tools = row.integer("allow_all_tools") != 0;
  server.env_keys = stored_list(row.text("env_keys_json"));
  server.last_error = row.optional_text("last_error");
  server.last_connected_at = row.optional_integer("last_connected_at");
  server.created_at = row.integer("created_at");
  server.updated_at = row.integer("updated_at");
  return row.finish(std::move(server));
}

// Expects text that is already trimmed and compares case-sensitively, so "HTTP" does not count.
// Validation and normalisation both ask this function, which keeps them agreeing on which servers
// need a URL.
bool is_http_word(std::string_view trimmed) { return trimmed == "http" || trimmed == "sse"; }

// The column values every write stores.
struct StoredServer {
  std::string name;
  std::string transport;
  std::optional<std::string> url;
  std::string command;
  std::string args_json;
  std::optional<std::string> cwd;
  std::string allowed_tools_json;
  std::string env_keys_json;
};

// Shared by insert and update so both store the same form. Single texts are trimmed, while list
// elements go into the JSON as given. The two flags, enabled and allow_all_tools, need no
// conversion and are bound straight from the input.
StoredServer stored_server(const McpServerInput& input) {
  return {trim_text(input.name),
          normalize_mcp_transport(input.transport),
          trim_optional_text(input.url),
          trim_text(input.command),
          write_text_list(input.args),
          trim_optional_text(input.cwd),
          write_text_list(input.allowed_tools),
          write_text_list(input.env_keys)};
}

// Every write of the table in this process holds it; a read-change-write (adding an
// environment name) holds it from the read on, so no concurrent change is lost.
[[nodiscard]] std::unique_lock<std::mutex> lock_mcp_server_writes() {
  // A function-local static is initialised once even when threads race, and it is shared by all
  // callers. The returned guard must be kept in a named variable for the whole write; as a
  // temporary it would unlock at the end of that statement.
  static std::mutex writers;
  return std::unique_lock(writers);
}

// The caller must already hold the write mutex. Validation comes first, so bad input is refused
// without touching the database.
Result<McpServer> update_unlocked(const db::DbPool& pool, std::string_view id, const McpServerInput& input) {
  if (auto checked = validate_mcp_server_input(input); !checked) return fail(std::move(checked.error()));
  // Reports an unknown id before the clock is read or anything is written. The count check after
  // the UPDATE still covers a row that disappears in between, since the mutex does not bind other
  // processes.
  if (auto found = get_mcp_server(pool, id); !found) return fail(std::move(found.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const StoredServer stored = stored_server(input);
  auto changed = from_db(pool.execute(kUpdate, stored.name, stored.transport, stored.url, stored.command,
                                      stored.args_json, stored.cwd, input.enabled, stored.allowed_tools_json,
                                      input.allow_all_tools, stored.env_keys_json, *now, id));
  if (auto written = require_changed(std::move(changed), "MCP server"); !written) {
    return fail(std::move(written.error()));
  }
  return get_mcp_server(pool, id);
}

}  // namespace

std::string normalize_mcp_transport(std::string_view transport) {
  // " sse " gives "http", while "HTTP" gives "stdio" and so needs a command to pass validation.
  return is_http_word(trim_text(transport)) ? "http" : "stdio";
}

Result<void> validate_mcp_server_input(const McpServerInput& input) {
  // Sizes are checked before content, so an overlong text is reported ahead of a missing name.
  // Arguments get the larger-text limit kBodyTextLimit; the other lists use kLineTextLimit.
  if (auto r = check_text_sizes({{"MCP server name", kLineTextLimit, input.name},
                                 {"MCP transport", kLineTextLimit, input.transport},
                                 {"MCP server command", kLineTextLimit, input.command},
                                 {"MCP server URL", kLineTextLimit, optional_text(input.url)},
                                 {"MCP working folder", kLineTextLimit, optional_text(input.cwd)}});
      !r) {
    return r;
  }
  if (auto r = check_text_sizes("MCP server argument", kBodyTextLimit, input.args); !r) return r;
  if (auto r = check_text_sizes("Allowed tool", kLineTextLimit, input.allowed_tools); !r) return r;
  if (auto r = check_text_sizes("Environment variable name", kLineTextLimit, input.env_keys); !r) return r;
  if (trim_text(input.name).empty()) return fail(AppError::validation("MCP server name is required."));
  // Only the field the transport uses is required: an "http" server may have a blank command, and
  // a stdio server may have no URL.
  if (is_http_word(trim_text(input.transport))) {
    if (trim_text(input.url.value_or("")).empty()) {
      return fail(AppError::validation("MCP server URL is required for HTTP transport."));
    }
  } else if (trim_text(input.command).empty()) {
    return fail(AppError::validation("MCP server command is required for stdio transport."));
  }
  // The names become the child's environment; a name is stored as given, its trimmed
  // form is the one used.
  for (const auto& name : input.env_keys) {
    if (auto checked = check_environment_name(trim_text(name)); !checked) return checked;
  }
  return {};
}

Result<std::vector<McpServer>> list_mcp_servers(const db::DbPool& pool) {
  return from_db(pool.fetch_all(kListAll, decode_mcp_server_row));
}

Result<McpServer> get_mcp_server(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetOne, decode_mcp_server_row, id));
  if (!row) return fail(std::move(row.error()));
  // The query succeeded but matched nothing, which is kept apart from the database failure handled
  // above.
  if (!*row) return fail(AppError::not_found("MCP server"));
  return std::move(**row);
}

Result<McpServer> create_mcp_server(const db::DbPool& pool, const McpServerInput& input) {
  const auto writing = lock_mcp_server_writes();
  if (auto checked = validate_mcp_server_input(input); !checked) return fail(std::move(checked.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const std::string id = "mcp-" + new_uuid();
  const StoredServer stored = stored_server(input);
  // The time is bound twice, so created_at and updated_at start out equal. The connection result
  // columns are left out of the INSERT because no test has run yet.
  auto inserted = from_db(pool.execute(kInsert, id, stored.name, stored.transport, stored.url, stored.command,
                                       stored.args_json, stored.cwd, input.enabled, stored.allowed_tools_json,
                                       input.allow_all_tools, stored.env_keys_json, *now, *now));
  if (!inserted) return fail(std::move(inserted.error()));
  return get_mcp_server(pool, id);
}

Result<McpServer> update_mcp_server(const db::DbPool& pool, std::string_view id, const McpServerInput& input) {
  const auto writing = lock_mcp_server_writes();
  // The locking wrapper around update_unlocked; the guard lives until the updated row has been
  // read back.
  return update_unlocked(pool, id, input);
}

Result<void> delete_mcp_server(const db::DbPool& pool, std::string_view id) {
  const auto writing = lock_mcp_server_writes();
  return require_changed(from_db(pool.execute(kDelete, id)), "MCP server");
}

Result<void> record_mcp_connection_result(const db::DbPool& pool, std::string_view id,
                                          const std::optional<std::string>& error) {
  const auto writing = lock_mcp_server_writes();
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // Both result columns are overwritten together, so a failure also clears the time of an earlier
  // success. At time 500 a success stores 500 with a NULL error; a failure "refused" stores NULL
  // with "refused". updated_at becomes 500 in both cases.
  const std::optional<std::int64_t> connected_at = error ? std::nullopt : std::optional<std::int64_t>(*now);
  auto changed = from_db(pool.execute(kRecordResult, connected_at, error, *now, id));
  // The changed-row count is deliberately not required to be 1: a server deleted while its test
  // was running updates nothing, and the call still succeeds.
  if (!changed) return fail(std::move(changed.error()));
  return {};
}

McpServerInput mcp_server_input_of(const McpServer& server) {
  // Filled by position, so the order must follow the fields of McpServerInput. The id, timestamps
  // and connection result are left behind, being no part of an edit.
  return {server.name, server.transport,     server.url,           server.command,         server.args,
          server.cwd,  server.enabled,       server.allowed_tools, server.allow_all_tools, server.env_keys};
}

Result<McpServer> add_mcp_env_key(const db::DbPool& pool, std::string_view id, std::string_view name) {
  // Taken before the read: two threads adding different names would otherwise both start from the
  // same list, and the later write would drop the other's name.
  const auto writing = lock_mcp_server_writes();
  auto server = get_mcp_server(pool, id);
  if (!server) return server;
  const std::string trimmed = trim_text(name);
  // A name already listed returns the server as read, with no write, so updated_at does not move.
  if (std::ranges::find(server->env_keys, trimmed) != server->env_keys.end()) return server;
  McpServerInput input = mcp_server_input_of(*server);
  input.env_keys.push_back(trimmed);
  // Must be update_unlocked: update_mcp_server would lock the same non-recursive mutex again on
  // this thread. The whole server is validated anew, so an unusable name is refused here. With "A"
  // stored, adding " B " writes "A" and "B".
  return update_unlocked(pool, id, input);
}

}  // namespace korvelt
