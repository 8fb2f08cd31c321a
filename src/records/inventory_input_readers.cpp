/*
 * Turns JSON into the four input records through one field table each, without judging the values.
 * The table decides what may be missing, and each read_json overload passes its record to
 * read_record. A new field belongs at the end of its table with a default, because one put in the
 * middle shifts the later values of the array form.
 */
#include "records/inventory_input_readers.h"

#include "records/json/record_reader.h"

namespace korvelt::records {

// Only the object form can really omit tags: the optional fields after it must be present in an
// array, so an array needs all 11 values. kByDefault covers a missing list; accepting null as an
// empty one would take kNullAsEmpty.
template <>
struct RecordDescriptor<HostInput> {
  static constexpr std::string_view kName = "HostInput";
  static constexpr std::tuple kFields{
      field("label", &HostInput::label),
      field("address", &HostInput::address),
      field("port", &HostInput::port),
      field("username", &HostInput::username),
      field("groupId", &HostInput::group_id),
      field("tags", &HostInput::tags, kByDefault),
      field("notes", &HostInput::notes),
      field("authMethod", &HostInput::auth_method),
      field("keyId", &HostInput::key_id),
      field("color", &HostInput::color),
      field("proxyJumpHostId", &HostInput::proxy_jump_host_id),
  };
};

template <>
struct RecordDescriptor<GroupInput> {
  static constexpr std::string_view kName = "GroupInput";
  static constexpr std::tuple kFields{
      field("name", &GroupInput::name),
      field("color", &GroupInput::color),
  };
};

// Here tags comes last, so an array may stop after the description, which must be present even if
// null: ["List", "ls", null] gives no tags.
template <>
struct RecordDescriptor<SnippetInput> {
  static constexpr std::string_view kName = "SnippetInput";
  static constexpr std::tuple kFields{
      field("name", &SnippetInput::name),
      field("command", &SnippetInput::command),
      field("description", &SnippetInput::description),
      field("tags", &SnippetInput::tags, kByDefault),
  };
};

// The last four fields may be missing, so an array of the first 10 values is enough. The flags
// need defaults_to(true): kByDefault would assign a value-initialised bool, false, and override
// the true that SettingsInput starts with.
template <>
struct RecordDescriptor<SettingsInput> {
  static constexpr std::string_view kName = "SettingsInput";
  static constexpr std::tuple kFields{
      field("theme", &SettingsInput::theme),
      field("fontFamily", &SettingsInput::font_family),
      field("fontSize", &SettingsInput::font_size),
      field("cursorStyle", &SettingsInput::cursor_style),
      field("scrollback", &SettingsInput::scrollback),
      field("defaultPort", &SettingsInput::default_port),
      field("defaultUser", &SettingsInput::default_user),
      field("confirmDisconnect", &SettingsInput::confirm_disconnect),
      field("autoUpdate", &SettingsInput::auto_update),
      field("telemetry", &SettingsInput::telemetry),
      field("localShell", &SettingsInput::local_shell, kByDefault),
      field("restoreTabs", &SettingsInput::restore_tabs, defaults_to(true)),
      field("reconnectEnabled", &SettingsInput::reconnect_enabled, defaults_to(true)),
      field("deployEnabled", &SettingsInput::deploy_enabled, defaults_to(true)),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, HostInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, GroupInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, SnippetInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, SettingsInput& out) { return records::read_record(value, out); }

}  // namespace korvelt
