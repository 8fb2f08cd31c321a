#pragma once
// Named workspaces: the saved picture of the window (`WorkspaceSnapshot` with its tabs),
// the input that creates a workspace and the stored workspace the page receives. The
// snapshot is also the document kept in the store. Plain data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json_value.h"

namespace korvelt {

struct WorkspaceTab {
  std::string session_id;
  std::string host_id;  // empty for a tab without a host
  std::string host_label;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::optional<std::string> kind;
  std::optional<json::JsonValue> layout;
};

struct WorkspaceSnapshot {
  std::uint32_t version = 0;
  std::vector<WorkspaceTab> tabs;
  std::optional<std::string> active_tab_id;
  std::optional<std::string> active_host_id;
  bool ai_panel_open = false;
  std::optional<std::uint32_t> ai_panel_width;
  std::vector<std::string> ai_conversation_ids;
  std::optional<std::string> active_conversation_id;
  std::vector<std::string> pinned_snippet_ids;
  std::vector<std::string> memory_entry_ids;
  std::vector<std::string> mcp_enabled_server_ids;
  std::optional<bool> sidebar_collapsed;
  std::vector<json::JsonValue> monitoring_widgets;
  std::vector<std::string> deploy_profile_ids;
  std::optional<std::string> active_deploy_profile_id;
};

struct WorkspaceInput {
  std::string name;
  std::optional<std::string> description;
  WorkspaceSnapshot snapshot;
};

struct Workspace {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  WorkspaceSnapshot snapshot;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

}  // namespace korvelt
