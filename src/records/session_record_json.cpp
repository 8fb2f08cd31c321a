/*
 * Gives the JSON form of the connect request that comes in and of the session summary, prompts and
 * events that go out. Each type has a key table, and the overloads at the end pass the value to
 * read_record or write_record, which work from it. Only ConnectRequest has a reader here, and only
 * the other types have writers.
 */
#include "records/session_record_json.h"

#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// No entry has a default marker. The array form depends on this order: address is the third value,
// port the fourth, and cols and rows close the list. The password and private key enter through
// this table, and none of the tables for outgoing types below lists them.
template <>
struct RecordDescriptor<ConnectRequest> {
  static constexpr std::string_view kName = "ConnectRequest";
  static constexpr std::tuple kFields{
      field("hostId", &ConnectRequest::host_id),
      field("hostLabel", &ConnectRequest::host_label),
      field("address", &ConnectRequest::address),
      field("port", &ConnectRequest::port),
      field("username", &ConnectRequest::username),
      field("authMethod", &ConnectRequest::auth_method),
      field("password", &ConnectRequest::password),
      field("privateKey", &ConnectRequest::private_key),
      field("keyFingerprint", &ConnectRequest::key_fingerprint),
      field("cols", &ConnectRequest::cols),
      field("rows", &ConnectRequest::rows),
  };
};

// Repeats the host id, label, address and port of the request, but leaves out the user name and
// the login data. The session's own identifier is "id" here, whereas the event tables below call
// it "sessionId".
template <>
struct RecordDescriptor<SessionInfo> {
  static constexpr std::string_view kName = "SessionInfo";
  static constexpr std::tuple kFields{
      field("id", &SessionInfo::id),
      field("hostId", &SessionInfo::host_id),
      field("hostLabel", &SessionInfo::host_label),
      field("address", &SessionInfo::address),
      field("port", &SessionInfo::port),
      field("status", &SessionInfo::status),
      field("startedAt", &SessionInfo::started_at),
  };
};

// Reports a status together with a reason, while SessionRemovedEvent has a reason but no status. A
// receiver therefore cannot treat the two payloads as one shape.
template <>
struct RecordDescriptor<SessionStatusEvent> {
  static constexpr std::string_view kName = "SessionStatusEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &SessionStatusEvent::session_id),
      field("status", &SessionStatusEvent::status),
      field("reason", &SessionStatusEvent::reason),
  };
};

template <>
struct RecordDescriptor<SessionRemovedEvent> {
  static constexpr std::string_view kName = "SessionRemovedEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &SessionRemovedEvent::session_id),
      field("reason", &SessionRemovedEvent::reason),
  };
};

// Carries what is needed to decide about a host key: where it was presented, its algorithm, type
// and fingerprint, and two separate flags, "alreadyKnown" and "conflict". The key itself is not
// among the fields, only its fingerprint.
template <>
struct RecordDescriptor<HostKeyPrompt> {
  static constexpr std::string_view kName = "HostKeyPrompt";
  static constexpr std::tuple kFields{
      field("sessionId", &HostKeyPrompt::session_id),
      field("address", &HostKeyPrompt::address),
      field("port", &HostKeyPrompt::port),
      field("algorithm", &HostKeyPrompt::algorithm),
      field("keyType", &HostKeyPrompt::key_type),
      field("fingerprint", &HostKeyPrompt::fingerprint),
      field("alreadyKnown", &HostKeyPrompt::already_known),
      field("conflict", &HostKeyPrompt::conflict),
  };
};

// The session id travels with each piece of data, so a receiver handling several sessions can tell
// whose output it is.
template <>
struct RecordDescriptor<SshDataEvent> {
  static constexpr std::string_view kName = "SshDataEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &SshDataEvent::session_id),
      field("data", &SshDataEvent::data),
  };
};

template <>
struct RecordDescriptor<SshErrorEvent> {
  static constexpr std::string_view kName = "SshErrorEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &SshErrorEvent::session_id),
      field("message", &SshErrorEvent::message),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, ConnectRequest& out) { return records::read_record(value, out); }

// The overloads differ only in the record type, which selects the table at compile time. A new
// outgoing event needs a table above, an overload here and a declaration in the header.
void write_json(json::JsonWriter& writer, const SessionInfo& info) { records::write_record(writer, info); }
void write_json(json::JsonWriter& writer, const SessionStatusEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const SessionRemovedEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const HostKeyPrompt& prompt) { records::write_record(writer, prompt); }
void write_json(json::JsonWriter& writer, const SshDataEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const SshErrorEvent& event) { records::write_record(writer, event); }

}  // namespace korvelt
