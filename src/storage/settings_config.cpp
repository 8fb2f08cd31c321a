/*
 * Converts SettingsConfig to and from compact JSON. Reading first parses the text while watching
 * for repeated keys, then hands the document to the object or array reader, and both of those pass
 * single values to read_field. Fields the text does not mention keep the defaults of
 * SettingsConfig.
 */
#include "storage/settings_config.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "records/json/json_writer.h"

namespace korvelt {

namespace {

// The position of a key is also its meaning: read_field, the array form and the encoder all use
// these indexes. Reordering the list would change how stored arrays are read.
constexpr std::array<std::string_view, 4> kKeys{"localShell", "restoreTabs", "reconnectEnabled", "deployEnabled"};

// Reads the value of the key at `index`; false when it has the wrong JSON type.
bool read_field(std::size_t index, const nlohmann::json& value, SettingsConfig& config) {
  if (index == 0) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    config.local_shell = value.get<std::string>();
    return true;
  }
  if (!value.is_boolean()) return false;
  // Index 0 was handled above, so the switches start at 1: index 2 picks flags[1], which is
  // reconnect_enabled.
  bool* flags[] = {&config.restore_tabs, &config.reconnect_enabled, &config.deploy_enabled};
  *flags[index - 1] = value.get<bool>();
  return true;
}

bool read_object(const nlohmann::json& object, SettingsConfig& config) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto found = object.find(std::string(kKeys[i]));
    // A missing key is no error, and keys outside kKeys are never looked at.
    if (found != object.end() && !read_field(i, *found, config)) return false;
  }
  return true;
}

bool read_array(const nlohmann::json& array, SettingsConfig& config) {
  // A shorter array is accepted: ["bash", false] sets the shell and restore_tabs, and the other
  // two switches stay true.
  if (array.size() > kKeys.size()) return false;
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (!read_field(i, array[i], config)) return false;
  }
  return true;
}

}  // namespace

std::string encode_settings_config(const SettingsConfig& config) {
  json::JsonWriter writer;
  writer.begin_object()
      .member(kKeys[0], config.local_shell)
      .member(kKeys[1], config.restore_tabs)
      .member(kKeys[2], config.reconnect_enabled)
      .member(kKeys[3], config.deploy_enabled)
      .end_object();
  return writer.take();
}

std::optional<SettingsConfig> read_settings_config(std::string_view text) {
  // The parsed object keeps one member per key, so a known key given twice is caught here.
  bool repeated = false;
  std::set<std::string> seen;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Depth 1 is a key of the outermost object, so equal names inside nested values do not count.
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      const auto& key = parsed.get_ref<const std::string&>();
      const bool known = std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
      if (known && !seen.insert(key).second) repeated = true;
    }
    return true;
  };
  // The last argument turns parse exceptions off, so bad JSON comes back as a discarded value.
  const auto document = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (document.is_discarded() || repeated) return std::nullopt;
  SettingsConfig config;
  const bool read = document.is_object()  ? read_object(document, config)
                    : document.is_array() ? read_array(document, config)
                                          : false;
  if (!read) return std::nullopt;
  return config;
}

}  // namespace korvelt
