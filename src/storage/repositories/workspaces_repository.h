#pragma once
// Named workspaces: a saved snapshot of the open tabs under a name unique without regard
// to case. Every snapshot stored or handed out passes the snapshot rule (version 1, at
// most 32 tabs); the stored text is always the one the snapshot writer produces. Safe from
// any thread; each call borrows pooled connections and runs single statements.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/workspace_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// The optional arguments of an update; an absent one keeps the stored value.
struct WorkspaceChanges {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<WorkspaceSnapshot> snapshot;
};

// VALIDATION "Workspace snapshot JSON is invalid." for text that does not read, then the
// snapshot rule.
Result<WorkspaceSnapshot> parse_workspace_snapshot(std::string_view text);

// Most recently updated first; one row whose snapshot fails fails the whole list.
Result<std::vector<Workspace>> list_workspaces(const db::DbPool& pool);
// NOT_FOUND "Workspace was not found." when there is no such row.
Result<Workspace> get_workspace(const db::DbPool& pool, std::string_view id);
Result<Workspace> create_workspace(const db::DbPool& pool, WorkspaceInput input);
Result<Workspace> update_workspace(const db::DbPool& pool, std::string_view id, WorkspaceChanges changes);
Result<void> delete_workspace(const db::DbPool& pool, std::string_view id);

}  // namespace korvelt
