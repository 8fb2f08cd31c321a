/*
 * Writes the stored inventory records and the build information as JSON, each from a single field
 * table. Most records have one form, produced by write_record. Host has a second, column-wise form
 * made of three functions: the keys, the width and one row at a time. Both Host forms take their
 * fields from the same table, so a field added there appears in each of them, and the column count
 * follows by itself.
 */
#include "records/inventory_record_writers.h"

#include "records/json/record_writer.h"

namespace korvelt::records {

// After id, the next 11 keys match those of the HostInput reader in name and order. Renaming one
// here alone would mean that a written host no longer reads back as input under the same key.
template <>
struct RecordDescriptor<Host> {
  static constexpr std::string_view kName = "Host";
  // Each entry is typed by the member it points to, so changing a member's type in Host changes
  // how it is written without an edit here. The order also fixes the column order of the table
  // form.
  static constexpr std::tuple kFields{
      field("id", &Host::id),
      field("label", &Host::label),
      field("address", &Host::address),
      field("port", &Host::port),
      field("username", &Host::username),
      field("groupId", &Host::group_id),
      field("tags", &Host::tags),
      field("notes", &Host::notes),
      field("authMethod", &Host::auth_method),
      field("keyId", &Host::key_id),
      field("color", &Host::color),
      field("proxyJumpHostId", &Host::proxy_jump_host_id),
      field("sortOrder", &Host::sort_order),
      field("createdAt", &Host::created_at),
      field("updatedAt", &Host::updated_at),
      field("lastUsedAt", &Host::last_used_at),
  };
};

template <>
struct RecordDescriptor<Group> {
  static constexpr std::string_view kName = "Group";
  static constexpr std::tuple kFields{
      field("id", &Group::id),
      field("name", &Group::name),
      field("color", &Group::color),
      field("sortOrder", &Group::sort_order),
      field("createdAt", &Group::created_at),
      field("updatedAt", &Group::updated_at),
  };
};

template <>
struct RecordDescriptor<Snippet> {
  static constexpr std::string_view kName = "Snippet";
  static constexpr std::tuple kFields{
      field("id", &Snippet::id),
      field("name", &Snippet::name),
      field("command", &Snippet::command),
      field("description", &Snippet::description),
      field("tags", &Snippet::tags),
      field("sortOrder", &Snippet::sort_order),
      field("createdAt", &Snippet::created_at),
      field("updatedAt", &Snippet::updated_at),
  };
};

// Only listed members are written. A member added to SshKey stays out of the JSON until it gets an
// entry here, so consider whether it may be shown before adding one.
template <>
struct RecordDescriptor<SshKey> {
  static constexpr std::string_view kName = "SshKey";
  static constexpr std::tuple kFields{
      field("id", &SshKey::id),
      field("name", &SshKey::name),
      field("fingerprint", &SshKey::fingerprint),
      field("algorithm", &SshKey::algorithm),
      field("publicKey", &SshKey::public_key),
      field("keychainAccount", &SshKey::keychain_account),
      field("createdAt", &SshKey::created_at),
      field("keychainAvailable", &SshKey::keychain_available),
  };
};

template <>
struct RecordDescriptor<KnownHost> {
  static constexpr std::string_view kName = "KnownHost";
  static constexpr std::tuple kFields{
      field("id", &KnownHost::id),
      field("address", &KnownHost::address),
      field("algorithm", &KnownHost::algorithm),
      field("fingerprint", &KnownHost::fingerprint),
      field("keyType", &KnownHost::key_type),
      field("firstSeenAt", &KnownHost::first_seen_at),
      field("lastSeenAt", &KnownHost::last_seen_at),
  };
};

// The keys after id are the 14 that the SettingsInput reader accepts, in the same order. The
// leading id means the two differ by one position, so they correspond by key, not by index.
template <>
struct RecordDescriptor<Settings> {
  static constexpr std::string_view kName = "Settings";
  static constexpr std::tuple kFields{
      field("id", &Settings::id),
      field("theme", &Settings::theme),
      field("fontFamily", &Settings::font_family),
      field("fontSize", &Settings::font_size),
      field("cursorStyle", &Settings::cursor_style),
      field("scrollback", &Settings::scrollback),
      field("defaultPort", &Settings::default_port),
      field("defaultUser", &Settings::default_user),
      field("confirmDisconnect", &Settings::confirm_disconnect),
      field("autoUpdate", &Settings::auto_update),
      field("telemetry", &Settings::telemetry),
      field("localShell", &Settings::local_shell),
      field("restoreTabs", &Settings::restore_tabs),
      field("reconnectEnabled", &Settings::reconnect_enabled),
      field("deployEnabled", &Settings::deploy_enabled),
  };
};

template <>
struct RecordDescriptor<BuildInfo> {
  // The name is needed even for a record that is only written, because DescribedRecord asks for
  // both kName and kFields.
  static constexpr std::string_view kName = "BuildInfo";
  static constexpr std::tuple kFields{
      field("version", &BuildInfo::version),
      field("desktopShell", &BuildInfo::desktop_shell),
  };
};

}  // namespace korvelt::records

namespace korvelt {

void write_json(json::JsonWriter& writer, const Host& host) { records::write_record(writer, host); }
// Spreads one host over the column writers instead of building an object. The span should hold one
// writer per field, table_width in all, in table order.
void write_table_row(std::span<json::JsonWriter> columns, const Host& host) {
  records::write_record_columns(columns, host);
}
// The type_identity argument carries no data; it selects the overload for Host when there is no
// host at hand, as with an empty list. The keys come in table order, so key n names column n.
void write_table_keys(json::JsonWriter& writer, std::type_identity<Host>) { records::write_record_keys<Host>(writer); }
// Computed at compile time from the table, currently 16. Use it to size the columns rather than a
// fixed number, which would go stale when a field is added.
std::size_t table_width(std::type_identity<Host>) { return records::kFieldCount<Host>; }
void write_json(json::JsonWriter& writer, const Group& group) { records::write_record(writer, group); }
void write_json(json::JsonWriter& writer, const Snippet& snippet) { records::write_record(writer, snippet); }
void write_json(json::JsonWriter& writer, const SshKey& key) { records::write_record(writer, key); }
void write_json(json::JsonWriter& writer, const KnownHost& known_host) {
  records::write_record(writer, known_host);
}
void write_json(json::JsonWriter& writer, const Settings& settings) {
  records::write_record(writer, settings);
}
void write_json(json::JsonWriter& writer, const BuildInfo& info) { records::write_record(writer, info); }

}  // namespace korvelt
