#pragma once
// The host groups of the sidebar: listed in order, read by id, created, renamed or
// recoloured, deleted (their hosts stay, without a group) and reordered. Safe from any
// thread; each call borrows pooled connections.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_inputs.h"
#include "records/inventory_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

db::DbResult<Group> decode_group_row(db::RowReader& row);

// Ordered by sort_order, then name ignoring ASCII case.
Result<std::vector<Group>> list_groups(const db::DbPool& pool);
// NOT_FOUND "Group was not found." when there is no such row.
Result<Group> get_group(const db::DbPool& pool, std::string_view id);
// The input passes validate_group_input first; names are unique ignoring ASCII case.
Result<Group> create_group(const db::DbPool& pool, GroupInput input);
Result<Group> update_group(const db::DbPool& pool, std::string_view id, GroupInput input);
Result<void> delete_group(const db::DbPool& pool, std::string_view id);
// Positions from 0 in list order, all or nothing; sets updated_at of every group named.
Result<void> reorder_groups(const db::DbPool& pool, const std::vector<std::string>& ids);

}  // namespace korvelt
