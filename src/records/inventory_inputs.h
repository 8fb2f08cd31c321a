#pragma once
// What the user types into the host, group, snippet and settings dialogs: the whole
// editable content of one stored thing, so a create and an update take the same record.
// Plain data, owned by the command that read it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/auth_method.h"

namespace korvelt {

struct HostInput {
  std::string label;
  std::string address;
  std::uint16_t port = 0;
  std::string username;
  std::optional<std::string> group_id;
  std::vector<std::string> tags;
  std::optional<std::string> notes;
  AuthMethod auth_method = AuthMethod::kPassword;
  std::optional<std::string> key_id;
  std::optional<std::string> color;
  std::optional<std::string> proxy_jump_host_id;
};

struct GroupInput {
  std::string name;
  std::optional<std::string> color;
};

struct SnippetInput {
  std::string name;
  std::string command;
  std::optional<std::string> description;
  std::vector<std::string> tags;
};

// Replaces all settings at once. The last four travel in the settings row's config text.
struct SettingsInput {
  std::string theme;
  std::string font_family;
  std::uint16_t font_size = 0;
  std::string cursor_style;
  std::uint32_t scrollback = 0;
  std::uint16_t default_port = 0;
  std::optional<std::string> default_user;
  bool confirm_disconnect = false;
  bool auto_update = false;
  bool telemetry = false;
  std::optional<std::string> local_shell;
  bool restore_tabs = true;
  bool reconnect_enabled = true;
  bool deploy_enabled = true;
};

}  // namespace korvelt
