/*
 * Stores and loads workspaces, keeping each snapshot as JSON text in a single column. Reads decode
 * a WorkspaceRow and then parse its snapshot, which must pass the version and tab limits. Create
 * and update send the snapshot through snapshot_text, which applies those limits and parses its
 * own output before any row is written. Both then load the row again through get_workspace, so the
 * caller receives what a later read would give.
 */
#include "storage/repositories/workspaces_repository.h"

#include <cstdint>

#include "base/clock.h"
#include "base/text.h"
#include "records/workspace_record_json.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

// decode_workspace_row looks these columns up by name, so a name changed here or in kGetWorkspace
// has to change there too.
constexpr std::string_view kListWorkspaces =
    "SELECT id, name, description, snapshot_json, created_at, updated_at\n"
    "         FROM ai_workspaces ORDER BY updated_at DESC";
constexpr std::string_view kGetWorkspace =
    "SELECT id, name, description, snapshot_json, created_at, updated_at\n"
    "         FROM ai_workspaces WHERE id = ?";
constexpr std::string_view kCreateWorkspace =
    "INSERT INTO ai_workspaces (id, name, description, snapshot_json, created_at, updated_at)\n"
    "         VALUES (?, ?, ?, ?, ?, ?)";
// created_at is not set, so an update keeps the creation time. The id is the last placeholder
// here, while in the insert it is the first.
constexpr std::string_view kUpdateWorkspace =
    "UPDATE ai_workspaces\n"
    "         SET name = ?, description = ?, snapshot_json = ?, updated_at = ?\n"
    "         WHERE id = ?";
constexpr std::string_view kDeleteWorkspace = "DELETE FROM ai_workspaces WHERE id = ?";

constexpr std::uint32_t kSnapshotVersion = 1;
// 32 tabs pass and 33 are refused. The message in check_snapshot spells the number out, so the two
// have to change together.
constexpr std::size_t kMaxTabs = 32;

// A row with its snapshot still as unparsed text. The fields are filled by position in
// decode_workspace_row, so their order matters.
struct WorkspaceRow {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string snapshot_json;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

db::DbResult<WorkspaceRow> decode_workspace_row(db::RowReader& row) {
  // Braces evaluate the reads from left to right, which is also the select order that the reader's
  // column search is quickest with. A failed read yields a default value and is remembered by the
  // reader, so finish has to come after all of them.
  WorkspaceRow workspace{row.text("id"),
                         row.text("name"),
                         row.optional_text("description"),
                         row.text("snapshot_json"),
                         row.integer("created_at"),
                         row.integer("updated_at")};
  return row.finish(std::move(workspace));
}

Result<Workspace> workspace_from_row(WorkspaceRow row) {
  auto snapshot = parse_workspace_snapshot(row.snapshot_json);
  if (!snapshot) return fail(std::move(snapshot.error()));
  return Workspace{std::move(row.id),  std::move(row.name), std::move(row.description),
                   std::move(*snapshot), row.created_at,    row.updated_at};
}

// The version is tested first, so a snapshot of version 2 with 40 tabs reports the version and not
// the tab count.
Result<void> check_snapshot(const WorkspaceSnapshot& snapshot) {
  if (snapshot.version != kSnapshotVersion) {
    return fail(AppError::validation("Unsupported workspace snapshot version."));
  }
  if (snapshot.tabs.size() > kMaxTabs) {
    return fail(AppError::validation("Workspace may include at most 32 tab descriptors."));
  }
  return {};
}

// Text from callers and text from the table both pass through here, so the same limits hold for
// either.
Result<WorkspaceSnapshot> parse_snapshot_text(std::string_view text) {
  auto snapshot = read_workspace_snapshot(text);
  if (!snapshot) return fail(AppError::validation("Workspace snapshot JSON is invalid."));
  if (auto checked = check_snapshot(*snapshot); !checked) return fail(std::move(checked.error()));
  return std::move(*snapshot);
}

// The snapshot rule, then the stored text, which must read back by the same reader as a
// list or get: a text it refuses would hide every workspace from the list.
Result<std::string> snapshot_text(const WorkspaceSnapshot& snapshot) {
  if (auto checked = check_snapshot(snapshot); !checked) return fail(std::move(checked.error()));
  auto text = encode_workspace_snapshot(snapshot);
  if (!text) return fail(AppError::validation("Could not serialize workspace snapshot."));
  if (auto readable = parse_snapshot_text(*text); !readable) return fail(std::move(readable.error()));
  return std::move(*text);
}

}  // namespace

Result<WorkspaceSnapshot> parse_workspace_snapshot(std::string_view text) { return parse_snapshot_text(text); }

Result<std::vector<Workspace>> list_workspaces(const db::DbPool& pool) {
  auto rows = from_db(pool.fetch_all(kListWorkspaces, decode_workspace_row));
  if (!rows) return fail(std::move(rows.error()));
  std::vector<Workspace> workspaces;
  workspaces.reserve(rows->size());
  for (auto& row : *rows) {
    auto workspace = workspace_from_row(std::move(row));
    if (!workspace) return fail(std::move(workspace.error()));
    workspaces.push_back(std::move(*workspace));
  }
  return workspaces;
}

Result<Workspace> get_workspace(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetWorkspace, decode_workspace_row, id));
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::not_found("Workspace"));
  return workspace_from_row(std::move(**row));
}

// The name, the snapshot and the clock are all checked before the insert, so refused input leaves
// no row behind. The name is stored trimmed: "  Ops " becomes "Ops".
Result<Workspace> create_workspace(const db::DbPool& pool, WorkspaceInput input) {
  const std::string name = trim_text(input.name);
  if (name.empty()) return fail(AppError::validation("Workspace name is required."));
  auto text = snapshot_text(input.snapshot);
  if (!text) return fail(std::move(text.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  const std::string id = new_uuid();
  // A description of only spaces is kept as the empty text, not dropped.
  std::optional<std::string> description;
  if (input.description) description = trim_text(*input.description);
  auto inserted = from_db(pool.execute(kCreateWorkspace, id, name, description, *text, *now, *now));
  if (!inserted) return fail(std::move(inserted.error()));
  return get_workspace(pool, id);
}

Result<Workspace> update_workspace(const db::DbPool& pool, std::string_view id, WorkspaceChanges changes) {
  // The row has to exist and its stored snapshot has to read before anything changes, even when
  // the caller supplies a new snapshot.
  auto current = get_workspace(pool, id);
  if (!current) return fail(std::move(current.error()));
  std::string name = current->name;
  if (changes.name) {
    std::string trimmed = trim_text(*changes.name);
    // A new name that is blank after trimming is ignored and the stored name stays, whereas
    // create_workspace refuses such a name.
    if (!trimmed.empty()) name = std::move(trimmed);
  }
  // Presence decides here, not content: a supplied empty text replaces the stored description, and
  // only an absent one keeps it.
  std::optional<std::string> description =
      changes.description ? std::move(changes.description) : std::move(current->description);
  // Both choices are existing objects, so this binds a reference without copying the snapshot. A
  // stored snapshot that is kept is still encoded and checked again below.
  const WorkspaceSnapshot& snapshot = changes.snapshot ? *changes.snapshot : current->snapshot;
  auto text = snapshot_text(snapshot);
  if (!text) return fail(std::move(text.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  auto changed = from_db(pool.execute(kUpdateWorkspace, name, description, *text, *now, id));
  // The row can be deleted between the first read and this statement. The update then changes no
  // row, and require_changed turns that into a failure.
  if (auto found = require_changed(std::move(changed), "Workspace"); !found) return fail(std::move(found.error()));
  return get_workspace(pool, id);
}

Result<void> delete_workspace(const db::DbPool& pool, std::string_view id) {
  return require_changed(from_db(pool.execute(kDeleteWorkspace, id)), "Workspace");
}

}  // namespace korvelt
