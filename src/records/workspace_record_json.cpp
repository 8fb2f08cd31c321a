/*
 * Translates the workspace structs to and from JSON, with a descriptor table per struct and thin
 * overloads that forward to the generic reader and writer. Input arrives along two paths, as a
 * parsed nlohmann value or as a node of a stored document, and both use the same tables, so a key
 * is changed in one place. The snapshot travels both ways as stored text, while a complete
 * Workspace is only written.
 */
#include "records/workspace_record_json.h"

#include "records/json/document_reader_impl.h"
#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

template <>
struct RecordDescriptor<WorkspaceTab> {
  static constexpr std::string_view kName = "WorkspaceTab";
  // Although kind and layout are optional in the struct, they are not marked kByDefault as the
  // later snapshot fields are.
  static constexpr std::tuple kFields{
      field("sessionId", &WorkspaceTab::session_id),
      field("hostId", &WorkspaceTab::host_id),
      field("hostLabel", &WorkspaceTab::host_label),
      field("cols", &WorkspaceTab::cols),
      field("rows", &WorkspaceTab::rows),
      field("kind", &WorkspaceTab::kind),
      field("layout", &WorkspaceTab::layout),
  };
};

template <>
struct RecordDescriptor<WorkspaceSnapshot> {
  static constexpr std::string_view kName = "WorkspaceSnapshot";
  // The last three fields, from monitoringWidgets on, are the ones marked kByDefault. The key
  // strings are also the stored format, so renaming one affects snapshots already saved.
  static constexpr std::tuple kFields{
      field("version", &WorkspaceSnapshot::version),
      field("tabs", &WorkspaceSnapshot::tabs),
      field("activeTabId", &WorkspaceSnapshot::active_tab_id),
      field("activeHostId", &WorkspaceSnapshot::active_host_id),
      field("aiPanelOpen", &WorkspaceSnapshot::ai_panel_open),
      field("aiPanelWidth", &WorkspaceSnapshot::ai_panel_width),
      field("aiConversationIds", &WorkspaceSnapshot::ai_conversation_ids),
      field("activeConversationId", &WorkspaceSnapshot::active_conversation_id),
      field("pinnedSnippetIds", &WorkspaceSnapshot::pinned_snippet_ids),
      field("memoryEntryIds", &WorkspaceSnapshot::memory_entry_ids),
      field("mcpEnabledServerIds", &WorkspaceSnapshot::mcp_enabled_server_ids),
      field("sidebarCollapsed", &WorkspaceSnapshot::sidebar_collapsed),
      field("monitoringWidgets", &WorkspaceSnapshot::monitoring_widgets, kByDefault),
      field("deployProfileIds", &WorkspaceSnapshot::deploy_profile_ids, kByDefault),
      field("activeDeployProfileId", &WorkspaceSnapshot::active_deploy_profile_id, kByDefault),
  };
};

template <>
struct RecordDescriptor<WorkspaceInput> {
  static constexpr std::string_view kName = "WorkspaceInput";
  static constexpr std::tuple kFields{
      field("name", &WorkspaceInput::name),
      field("description", &WorkspaceInput::description),
      field("snapshot", &WorkspaceInput::snapshot),
  };
};

// This has a writer but no reader: callers send a WorkspaceInput, which has no id or timestamps,
// so those cannot be supplied through it.
template <>
struct RecordDescriptor<Workspace> {
  static constexpr std::string_view kName = "Workspace";
  static constexpr std::tuple kFields{
      field("id", &Workspace::id),
      field("name", &Workspace::name),
      field("description", &Workspace::description),
      field("snapshot", &Workspace::snapshot),
      field("createdAt", &Workspace::created_at),
      field("updatedAt", &Workspace::updated_at),
  };
};

}  // namespace korvelt::records

namespace korvelt {

// WorkspaceInput is read only from a parsed value, whereas the tab and snapshot also have document
// overloads below, because a snapshot is read back from its text with its tabs inside it.
ReadStatus read_json(const nlohmann::json& value, WorkspaceTab& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, WorkspaceSnapshot& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, WorkspaceInput& out) { return records::read_record(value, out); }
ReadStatus read_document_value(const records::DocumentNode& node, WorkspaceTab& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, WorkspaceSnapshot& out) {
  return records::read_record(node, out);
}

void write_json(json::JsonWriter& writer, const WorkspaceTab& tab) { records::write_record(writer, tab); }
void write_json(json::JsonWriter& writer, const WorkspaceSnapshot& snapshot) {
  records::write_record(writer, snapshot);
}
void write_json(json::JsonWriter& writer, const Workspace& workspace) { records::write_record(writer, workspace); }

// Generates the reader for the one workspace type that is read as a whole document; tabs are read
// as parts of it.
template std::expected<WorkspaceSnapshot, DocumentError> read_document(std::string_view);

std::expected<WorkspaceSnapshot, DocumentError> read_workspace_snapshot(std::string_view text) {
  return read_document<WorkspaceSnapshot>(text);
}

std::expected<std::string, std::string> encode_workspace_snapshot(const WorkspaceSnapshot& snapshot) {
  // Turns the writer's exception into an error value. Only JsonWriteError is converted, so
  // something like std::bad_alloc still propagates to the caller.
  try {
    json::JsonWriter writer;
    write_json(writer, snapshot);
    return writer.take();
  } catch (const json::JsonWriteError& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace korvelt
