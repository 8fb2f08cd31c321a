/*
 * Writes the local terminal records as JSON objects. Each table lists keys and members, and
 * write_record walks it from top to bottom, so the row order here is the key order of the output.
 * A member missing from its table is silently left out of the JSON. The tables must precede the
 * write_json definitions that use them.
 */
#include "records/local_pty_record_writers.h"

#include "records/json/record_writer.h"

namespace korvelt::records {

// The status is an enumeration with names, so write_member emits text such as "starting" and not a
// number.
template <>
struct RecordDescriptor<LocalPtySessionInfo> {
  static constexpr std::string_view kName = "LocalPtySessionInfo";
  static constexpr std::tuple kFields{
      field("id", &LocalPtySessionInfo::id),
      field("title", &LocalPtySessionInfo::title),
      field("shell", &LocalPtySessionInfo::shell),
      field("status", &LocalPtySessionInfo::status),
      field("cols", &LocalPtySessionInfo::cols),
      field("rows", &LocalPtySessionInfo::rows),
  };
};

// The data is Base64Text, which write_member passes directly to the writer's value call instead of
// looking for a write_json overload.
template <>
struct RecordDescriptor<LocalDataEvent> {
  static constexpr std::string_view kName = "LocalDataEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &LocalDataEvent::session_id),
      field("data", &LocalDataEvent::data),
  };
};

template <>
struct RecordDescriptor<LocalStatusEvent> {
  static constexpr std::string_view kName = "LocalStatusEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &LocalStatusEvent::session_id),
      field("status", &LocalStatusEvent::status),
  };
};

template <>
struct RecordDescriptor<LocalErrorEvent> {
  static constexpr std::string_view kName = "LocalErrorEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &LocalErrorEvent::session_id),
      field("message", &LocalErrorEvent::message),
  };
};

// A single field still makes an object, {"sessionId":"..."}, not a bare string.
template <>
struct RecordDescriptor<LocalRemovedEvent> {
  static constexpr std::string_view kName = "LocalRemovedEvent";
  static constexpr std::tuple kFields{
      field("sessionId", &LocalRemovedEvent::session_id),
  };
};

}  // namespace korvelt::records

namespace korvelt {

void write_json(json::JsonWriter& writer, const LocalPtySessionInfo& info) { records::write_record(writer, info); }
void write_json(json::JsonWriter& writer, const LocalDataEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const LocalStatusEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const LocalErrorEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const LocalRemovedEvent& event) { records::write_record(writer, event); }

}  // namespace korvelt
