#pragma once
// The small JSON document in the settings row's config column: the local shell and three
// switches. Writing gives all four keys; reading accepts the object or array form and
// fails on anything else. Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

struct SettingsConfig {
  std::optional<std::string> local_shell;
  bool restore_tabs = true;
  bool reconnect_enabled = true;
  bool deploy_enabled = true;
};

// {"localShell":...,"restoreTabs":...,"reconnectEnabled":...,"deployEnabled":...}, compact,
// localShell written as null when absent.
std::string encode_settings_config(const SettingsConfig& config);

// Absent when the text is not JSON, not an object or array, holds a value of the wrong
// type, names a key twice or has more than four elements.
std::optional<SettingsConfig> read_settings_config(std::string_view text);

}  // namespace korvelt
