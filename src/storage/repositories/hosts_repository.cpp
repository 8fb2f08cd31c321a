/*
 * Stores the hosts and turns their rows into Host records, checking what the column types cannot
 * promise: the port range, the tag list and the authentication method. Create and update validate
 * the input, then check the referenced group, key and ProxyJump host and write the row in one
 * transaction, and after the commit read the host back through get_host. Listing streams rows
 * through for_each_host, and list_hosts is that stream collected into a vector. Reordering and
 * touching are small updates that bypass validation.
 */
#include "storage/repositories/hosts_repository.h"

#include <limits>

#include "base/clock.h"
#include "records/input_checks.h"
#include "storage/json_columns.h"
#include "storage/repositories/repository_common.h"
#include "storage/stored_enums.h"

namespace korvelt {

namespace {

constexpr std::string_view kListHosts =
    "SELECT id, label, address, port, username, group_id, tags, notes, auth_method,\n"
    "                key_id, color, proxy_jump_host_id, sort_order, created_at, updated_at, last_used_at\n"
    "         FROM hosts\n"
    "         ORDER BY sort_order ASC, label COLLATE NOCASE ASC";
constexpr std::string_view kGetHost =
    "SELECT id, label, address, port, username, group_id, tags, notes, auth_method,\n"
    "                key_id, color, proxy_jump_host_id, sort_order, created_at, updated_at, last_used_at\n"
    "         FROM hosts WHERE id = ?";
// The subquery puts a new host last: after sort orders 0, 1 and 7 it gives 8, and in an empty
// table, where MAX is NULL, it gives 0.
constexpr std::string_view kCreateHost =
    "INSERT INTO hosts (id, label, address, port, username, group_id, tags, notes,\n"
    "                            auth_method, key_id, color, proxy_jump_host_id, sort_order, created_at, updated_at)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,\n"
    "                 (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM hosts), ?, ?)";
// sort_order, created_at and last_used_at are left out on purpose of the edit: changing a host
// keeps its place in the list, its creation time and its last use.
constexpr std::string_view kUpdateHost =
    "UPDATE hosts SET label = ?, address = ?, port = ?, username = ?, group_id = ?,\n"
    "                          tags = ?, notes = ?, auth_method = ?, key_id = ?, color = ?,\n"
    "                          proxy_jump_host_id = ?, updated_at = ?\n"
    "         WHERE id = ?";
constexpr std::string_view kDeleteHost = "DELETE FROM hosts WHERE id = ?";
// Moving a host leaves updated_at as it was, unlike reordering groups, which stamps it.
constexpr std::string_view kReorderHost = "UPDATE hosts SET sort_order = ? WHERE id = ?";
constexpr std::string_view kTouchHost = "UPDATE hosts SET last_used_at = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kGroupExists = "SELECT 1 FROM groups WHERE id = ?";
constexpr std::string_view kKeyExists = "SELECT 1 FROM keys WHERE id = ?";
constexpr std::string_view kHostExists = "SELECT 1 FROM hosts WHERE id = ?";

// The reference checks of a create or update, in the order group, key, ProxyJump host.
Result<void> check_references(db::Transaction& transaction, const HostInput& input,
                              std::optional<std::string_view> own_id) {
  if (input.group_id) {
    if (auto found = ensure_group_exists(transaction, *input.group_id); !found) return found;
  }
  // The key is looked up only when the host signs in by key; with another method an id in the
  // input does not cause a lookup here.
  if (input.auth_method == AuthMethod::kKey && input.key_id) {
    if (auto found = ensure_key_exists(transaction, *input.key_id); !found) return found;
  }
  if (input.proxy_jump_host_id) {
    return ensure_proxy_jump_host_exists(transaction, *input.proxy_jump_host_id, own_id);
  }
  return {};
}

}  // namespace

db::DbResult<HostRow> decode_host_row(db::RowReader& row) {
  HostRow host{row.text("id"),
               row.text("label"),
               row.text("address"),
               row.integer("port"),
               row.text("username"),
               row.optional_text("group_id"),
               row.text("tags"),
               row.optional_text("notes"),
               row.text("auth_method"),
               row.optional_text("key_id"),
               row.optional_text("color"),
               row.optional_text("proxy_jump_host_id"),
               row.integer("sort_order"),
               row.integer("created_at"),
               row.integer("updated_at"),
               row.optional_integer("last_used_at")};
  return row.finish(std::move(host));
}

// Converts a decoded row or refuses it; all checks come before the first move out of the row. Text
// that is no list in the tags column fails the host, whereas the organization's list columns fall
// back to an empty list.
Result<Host> host_from_row(HostRow&& row) {
  // Has to come before the cast to 16 bits, which would wrap silently: a stored 65558 would turn
  // into port 22. The limits 0 and 65535 both pass.
  if (row.port < 0 || row.port > std::numeric_limits<std::uint16_t>::max()) return fail(AppError::database());
  auto tags = read_text_list(row.tags);
  if (!tags) return fail(AppError::database());
  auto method = parse_auth_method(row.auth_method);
  if (!method) return fail(std::move(method.error()));
  return Host{std::move(row.id),
              std::move(row.label),
              std::move(row.address),
              static_cast<std::uint16_t>(row.port),
              std::move(row.username),
              std::move(row.group_id),
              std::move(*tags),
              std::move(row.notes),
              *method,
              std::move(row.key_id),
              std::move(row.color),
              std::move(row.proxy_jump_host_id),
              row.sort_order,
              row.created_at,
              row.updated_at,
              row.last_used_at};
}

// Each row becomes its host as it is read and goes on at once: a long list is never held
// as rows. A row that is no host stops the read; its own error is the answer.
Result<void> for_each_host(const db::DbPool& pool, const HostTake& take) {
  // The row callback can only fail with a DbError, so the AppError that says why a row is no host
  // is kept here until the read has ended.
  std::optional<AppError> not_a_host;
  auto read = pool.fetch_each(
      kListHosts,
      [&not_a_host](db::RowReader& reader) -> db::DbResult<Host> {
        auto row = decode_host_row(reader);
        if (!row) return std::unexpected(std::move(row.error()));
        auto host = host_from_row(std::move(*row));
        if (!host) {
          not_a_host = std::move(host.error());
          // This error serves to stop the read; the caller is given the one saved above instead.
          return std::unexpected(DbError{DbError::Source::kDecode, 0, "not a host"});
        }
        return std::move(*host);
      },
      take);
  if (not_a_host) return fail(std::move(*not_a_host));
  return from_db(std::move(read));
}

Result<std::vector<Host>> list_hosts(const db::DbPool& pool) {
  std::vector<Host> hosts;
  auto read = for_each_host(pool, [&hosts](Host&& host, std::size_t rows_hint) {
    // Reserves once, when the first host arrives. The hint only sizes the buffer; the vector still
    // grows if more rows follow.
    if (hosts.empty()) hosts.reserve(rows_hint);
    hosts.push_back(std::move(host));
  });
  if (!read) return fail(std::move(read.error()));
  return hosts;
}

Result<Host> get_host(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetHost, decode_host_row, id));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found("Host"));
  // A row that exists can still fail here, so an error from this function does not always mean
  // that the host is missing.
  return host_from_row(std::move(**row));
}

Result<Host> create_host(const db::DbPool& pool, HostInput raw_input) {
  auto input = validate_host_input(std::move(raw_input));
  if (!input) return fail(std::move(input.error()));
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  // Runs in the transaction that also inserts, so a referenced row cannot be deleted between check
  // and write. There is no own id to pass, since the new host has none yet.
  if (auto checked = check_references(*transaction, *input, std::nullopt); !checked) return fail(checked.error());
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const std::string id = make_timestamp_id("host");
  auto inserted = from_db(transaction->connection().execute(
      kCreateHost, id, input->label, input->address, input->port, input->username, input->group_id,
      write_text_list(input->tags), input->notes, enum_name(input->auth_method), input->key_id, input->color,
      input->proxy_jump_host_id, *now, *now));
  if (!inserted) return fail(std::move(inserted.error()));
  if (auto committed = commit(*transaction); !committed) return fail(std::move(committed.error()));
  // Reads through the pool, so it works only after the commit has made the row visible to other
  // connections.
  return get_host(pool, id);
}

Result<Host> update_host(const db::DbPool& pool, std::string_view id, HostInput raw_input) {
  auto input = validate_host_input(std::move(raw_input));
  if (!input) return fail(std::move(input.error()));
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  // The host's own id goes along so that it cannot name itself as its ProxyJump host. These checks
  // come before the update, so with both a missing group and an unknown host id the group is what
  // gets reported.
  if (auto checked = check_references(*transaction, *input, id); !checked) return fail(checked.error());
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto changed = from_db(transaction->connection().execute(
      kUpdateHost, input->label, input->address, input->port, input->username, input->group_id,
      write_text_list(input->tags), input->notes, enum_name(input->auth_method), input->key_id, input->color,
      input->proxy_jump_host_id, *now, id));
  if (!changed) return fail(std::move(changed.error()));
  // Leaves before the commit when no row has this id; without the test, the missing host would be
  // noticed only after an empty transaction had been committed.
  if (*changed == 0) return fail(AppError::not_found("Host"));
  if (auto committed = commit(*transaction); !committed) return fail(std::move(committed.error()));
  return get_host(pool, id);
}

Result<void> delete_host(const db::DbPool& pool, std::string_view id) {
  return require_changed(from_db(pool.execute(kDeleteHost, id)), "Host");
}

Result<void> reorder_hosts(const db::DbPool& pool, const std::vector<std::string>& ids) {
  // Position is the place in the given list, counted from the front: for ids b, a the host b sorts
  // ahead of a.
  return write_positions(pool, ids, "Host", [](auto& connection, std::size_t position, const std::string& id) {
    return connection.execute(kReorderHost, position, id);
  });
}

Result<Host> touch_host(const db::DbPool& pool, std::string_view id) {
  // A touch never fails for the clock: an unreadable one stamps 0.
  const std::int64_t now = now_unix_seconds().value_or(0);
  // One clock value goes into both last_used_at and updated_at, so using a host also counts as a
  // change to it.
  auto changed = from_db(pool.execute(kTouchHost, now, now, id));
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(AppError::not_found("Host"));
  return get_host(pool, id);
}

// Takes the caller's transaction rather than the pool, so that the answer still holds when the
// caller writes its row on the same connection.
Result<void> ensure_group_exists(db::Transaction& transaction, std::string_view group_id) {
  return require_row(transaction.connection(), kGroupExists, group_id, "Group");
}

Result<void> ensure_key_exists(db::Transaction& transaction, std::string_view key_id) {
  return require_row(transaction.connection(), kKeyExists, key_id, "Key");
}

Result<void> ensure_proxy_jump_host_exists(db::Transaction& transaction, std::string_view proxy_jump_host_id,
                                           std::optional<std::string_view> own_id) {
  // Tested before the lookup because the host's own row exists on an update and would pass it. An
  // empty own_id, as on create, skips the comparison.
  if (own_id && *own_id == proxy_jump_host_id) {
    return fail(AppError::validation("A host cannot use itself as a ProxyJump host."));
  }
  return require_row(transaction.connection(), kHostExists, proxy_jump_host_id, "ProxyJump host");
}

}  // namespace korvelt
