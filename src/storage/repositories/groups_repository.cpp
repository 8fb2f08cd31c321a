/*
 * Keeps the host groups and their order in the groups table. Create and update first pass the
 * input through validate_group_input, then write, then return the group by reading it again
 * through get_group, so the caller gets the stored row with its sort order and times. Position is
 * separate from the other fields: creation appends, an update leaves it alone, and reorder_groups
 * rewrites it.
 */
#include "storage/repositories/groups_repository.h"

#include "base/clock.h"
#include "records/input_checks.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kListGroups =
    "SELECT id, name, color, sort_order, created_at, updated_at\n"
    "         FROM groups\n"
    "         ORDER BY sort_order ASC, name COLLATE NOCASE ASC";
constexpr std::string_view kGetGroup =
    "SELECT id, name, color, sort_order, created_at, updated_at FROM groups WHERE id = ?";
// The new group goes last: with sort orders 0, 1 and 4 stored it gets 5. In an empty table MAX
// gives NULL, COALESCE makes it -1, and the first group gets 0.
constexpr std::string_view kCreateGroup =
    "INSERT INTO groups (id, name, color, sort_order, created_at, updated_at)\n"
    "         VALUES (?, ?, ?, (SELECT COALESCE(MAX(sort_order), -1) + 1 FROM groups), ?, ?)";
constexpr std::string_view kUpdateGroup = "UPDATE groups SET name = ?, color = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kDeleteGroup = "DELETE FROM groups WHERE id = ?";
constexpr std::string_view kReorderGroup = "UPDATE groups SET sort_order = ?, updated_at = ? WHERE id = ?";

}  // namespace

db::DbResult<Group> decode_group_row(db::RowReader& row) {
  Group group{row.text("id"),
              row.text("name"),
              row.optional_text("color"),
              row.integer("sort_order"),
              row.integer("created_at"),
              row.integer("updated_at")};
  return row.finish(std::move(group));
}

Result<std::vector<Group>> list_groups(const db::DbPool& pool) {
  return from_db(pool.fetch_all(kListGroups, decode_group_row));
}

Result<Group> get_group(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetGroup, decode_group_row, id));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found("Group"));
  return std::move(**row);
}

Result<Group> create_group(const db::DbPool& pool, GroupInput raw_input) {
  auto input = validate_group_input(std::move(raw_input));
  if (!input) return fail(std::move(input.error()));
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const std::string id = make_timestamp_id("group");
  // The same clock value fills created_at and updated_at, so a group that was never changed has
  // equal times.
  auto inserted = from_db(transaction->connection().execute(kCreateGroup, id, input->name, input->color, *now, *now));
  if (!inserted) return fail(std::move(inserted.error()));
  if (auto committed = commit(*transaction); !committed) return fail(std::move(committed.error()));
  // This read goes through the pool and not the transaction's connection, so it has to follow the
  // commit to find the new row.
  return get_group(pool, id);
}

Result<Group> update_group(const db::DbPool& pool, std::string_view id, GroupInput raw_input) {
  auto input = validate_group_input(std::move(raw_input));
  if (!input) return fail(std::move(input.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // The changed count is checked before the read, so that an update which reached no group ends
  // here with its own error.
  if (auto changed = require_changed(from_db(pool.execute(kUpdateGroup, input->name, input->color, *now, id)), "Group");
      !changed) {
    return fail(std::move(changed.error()));
  }
  return get_group(pool, id);
}

Result<void> delete_group(const db::DbPool& pool, std::string_view id) {
  return require_changed(from_db(pool.execute(kDeleteGroup, id)), "Group");
}

Result<void> reorder_groups(const db::DbPool& pool, const std::vector<std::string>& ids) {
  // The clock is read once, ahead of the writes, so all groups placed by this call share one
  // updated_at.
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  return write_positions(pool, ids, "Group", [&](auto& connection, std::size_t position, const std::string& id) {
    return connection.execute(kReorderGroup, position, *now, id);
  });
}

}  // namespace korvelt
