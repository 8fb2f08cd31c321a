/*
 * Carries a deploy plan to JSON and back with one descriptor per type serving both directions. A
 * renamed key therefore changes what is written and what is accepted at once, and plans already
 * stored under the old key no longer match. Steps nest inside the plan through their own read_json
 * and write_json overloads.
 */
#include "records/deploy_plan_json.h"

#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

template <>
struct RecordDescriptor<DeployStep> {
  static constexpr std::string_view kName = "DeployStep";
  static constexpr std::tuple kFields{
      field("id", &DeployStep::id),
      field("kind", &DeployStep::kind),
      field("target", &DeployStep::target),
      field("summary", &DeployStep::summary),
      field("command", &DeployStep::command),
      field("preview", &DeployStep::preview),
      field("risk", &DeployStep::risk),
  };
};

template <>
struct RecordDescriptor<DeployPlan> {
  static constexpr std::string_view kName = "DeployPlan";
  // rollbackOfRunId is the one optional member and the one field marked kByDefault.
  static constexpr std::tuple kFields{
      field("profileId", &DeployPlan::profile_id),
      field("steps", &DeployPlan::steps),
      field("buildLocal", &DeployPlan::build_local),
      field("hasSync", &DeployPlan::has_sync),
      field("hasRemoteExec", &DeployPlan::has_remote_exec),
      field("environment", &DeployPlan::environment),
      field("rollbackOfRunId", &DeployPlan::rollback_of_run_id, kByDefault),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, DeployStep& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, DeployPlan& out) { return records::read_record(value, out); }

void write_json(json::JsonWriter& writer, const DeployStep& step) { records::write_record(writer, step); }
void write_json(json::JsonWriter& writer, const DeployPlan& plan) { records::write_record(writer, plan); }

std::string serialize_deploy_plan(const DeployPlan& plan) {
  json::JsonWriter writer;
  write_json(writer, plan);
  return writer.take();
}

// The plan is filled locally and returned only on success, so a caller never receives a half-read
// one.
std::expected<DeployPlan, DocumentError> read_deploy_plan(const json::JsonValue& value) {
  DeployPlan plan;
  if (auto status = read_json(value.get(), plan); !status) {
    // status is a local that ends here, so its message is moved out instead of copied.
    return std::unexpected(DocumentError{DocumentError::Kind::kMismatch, std::move(status.error())});
  }
  return plan;
}

}  // namespace korvelt
