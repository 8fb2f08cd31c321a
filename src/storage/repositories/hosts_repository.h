#pragma once
// The saved hosts: listed in sidebar order, read by id, created and updated after checking
// inside one transaction that every row they refer to exists, deleted, touched when used
// and reordered. A stored row that does not convert reads as a database failure. Safe
// from any thread; each call borrows pooled connections.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_inputs.h"
#include "records/inventory_records.h"
#include "storage/sqlite/transaction.h"

namespace korvelt {

// A hosts row as read, by column name.
struct HostRow {
  std::string id;
  std::string label;
  std::string address;
  std::int64_t port = 0;
  std::string username;
  std::optional<std::string> group_id;
  std::string tags;
  std::optional<std::string> notes;
  std::string auth_method;
  std::optional<std::string> key_id;
  std::optional<std::string> color;
  std::optional<std::string> proxy_jump_host_id;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_used_at;
};

db::DbResult<HostRow> decode_host_row(db::RowReader& row);
// DATABASE (nothing logged) for a port outside 0..65535, tags that are not a JSON list of
// texts, or an unknown method; checked in that order.
Result<Host> host_from_row(HostRow&& row);

// Ordered by sort_order, then label ignoring ASCII case.
Result<std::vector<Host>> list_hosts(const db::DbPool& pool);
// The same hosts handed to `take` one by one as their rows are read, so a caller that writes
// them out never holds the whole list; `rows_hint` is the length of the last full list (0
// when none). A row that is no host stops the read with its error.
using HostTake = std::function<void(Host&& host, std::size_t rows_hint)>;
Result<void> for_each_host(const db::DbPool& pool, const HostTake& take);
// NOT_FOUND "Host was not found." when there is no such row.
Result<Host> get_host(const db::DbPool& pool, std::string_view id);
// The input passes validate_host_input first; a new host goes last in the order.
Result<Host> create_host(const db::DbPool& pool, HostInput input);
Result<Host> update_host(const db::DbPool& pool, std::string_view id, HostInput input);
Result<void> delete_host(const db::DbPool& pool, std::string_view id);
// Positions from 0 in list order, all or nothing; updated_at is left alone.
Result<void> reorder_hosts(const db::DbPool& pool, const std::vector<std::string>& ids);
// Sets last_used_at and updated_at to now (0 when the clock cannot be read).
Result<Host> touch_host(const db::DbPool& pool, std::string_view id);

// Existence checks run inside the caller's transaction.
Result<void> ensure_group_exists(db::Transaction& transaction, std::string_view group_id);
Result<void> ensure_key_exists(db::Transaction& transaction, std::string_view key_id);
// A host naming itself fails with VALIDATION before any statement runs.
Result<void> ensure_proxy_jump_host_exists(db::Transaction& transaction, std::string_view proxy_jump_host_id,
                                           std::optional<std::string_view> own_id);

}  // namespace korvelt
