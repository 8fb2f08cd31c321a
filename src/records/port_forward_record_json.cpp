/*
 * Declares how port forwards look in JSON, one key table per type, and hands the reading and
 * writing to the generic record functions. The input is only read here, while the stored rule and
 * the status of a running forward are only written.
 */
#include "records/port_forward_record_json.h"

#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

template <>
struct RecordDescriptor<PortForwardInput> {
  static constexpr std::string_view kName = "PortForwardInput";
  static constexpr std::tuple kFields{
      field("hostId", &PortForwardInput::host_id),
      field("label", &PortForwardInput::label),
      field("kind", &PortForwardInput::kind),
      field("bindHost", &PortForwardInput::bind_host, defaults_to(kDefaultBindHost)),
      field("bindPort", &PortForwardInput::bind_port),
      field("targetHost", &PortForwardInput::target_host),
      field("targetPort", &PortForwardInput::target_port),
      field("enabled", &PortForwardInput::enabled, kByDefault),
  };
};

// The eight input keys in the same order, with "id" before them and the two times after them.
template <>
struct RecordDescriptor<PortForwardRule> {
  static constexpr std::string_view kName = "PortForwardRule";
  static constexpr std::tuple kFields{
      field("id", &PortForwardRule::id),
      field("hostId", &PortForwardRule::host_id),
      field("label", &PortForwardRule::label),
      field("kind", &PortForwardRule::kind),
      field("bindHost", &PortForwardRule::bind_host),
      field("bindPort", &PortForwardRule::bind_port),
      field("targetHost", &PortForwardRule::target_host),
      field("targetPort", &PortForwardRule::target_port),
      field("enabled", &PortForwardRule::enabled),
      field("createdAt", &PortForwardRule::created_at),
      field("updatedAt", &PortForwardRule::updated_at),
  };
};

// Here the forward is identified by "forwardId", where the rule uses "id". The host id and the
// enabled flag are not part of the report.
template <>
struct RecordDescriptor<PortForwardStatus> {
  static constexpr std::string_view kName = "PortForwardStatus";
  static constexpr std::tuple kFields{
      field("forwardId", &PortForwardStatus::forward_id),
      field("label", &PortForwardStatus::label),
      field("kind", &PortForwardStatus::kind),
      field("bindHost", &PortForwardStatus::bind_host),
      field("bindPort", &PortForwardStatus::bind_port),
      field("targetHost", &PortForwardStatus::target_host),
      field("targetPort", &PortForwardStatus::target_port),
      field("status", &PortForwardStatus::status),
      field("error", &PortForwardStatus::error),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, PortForwardInput& out) { return records::read_record(value, out); }

void write_json(json::JsonWriter& writer, const PortForwardRule& rule) { records::write_record(writer, rule); }
void write_json(json::JsonWriter& writer, const PortForwardStatus& status) { records::write_record(writer, status); }

}  // namespace korvelt
