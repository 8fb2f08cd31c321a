/*
 * Fills the deploy input records from parsed JSON. Each descriptor pairs JSON keys with members,
 * and the matching read_json overload hands the value and the record to read_record, which selects
 * the descriptor by the record's type. The descriptors stand above the overloads because a
 * template specialisation must be declared before the use that would instantiate it.
 */
#include "records/deploy_input_readers.h"

#include "records/json/record_reader.h"

namespace korvelt::records {

template <>
struct RecordDescriptor<DeployProfileInput> {
  static constexpr std::string_view kName = "DeployProfileInput";
  // Order is part of the format, since the array form assigns values by position: moving a field
  // breaks callers that send arrays. The first seven fields carry no kByDefault; the nine from
  // excludePatterns on do, and their members start as an empty list, empty optionals or false.
  static constexpr std::tuple kFields{
      field("name", &DeployProfileInput::name),
      field("hostId", &DeployProfileInput::host_id),
      field("localPath", &DeployProfileInput::local_path),
      field("remotePath", &DeployProfileInput::remote_path),
      field("environment", &DeployProfileInput::environment),
      field("branch", &DeployProfileInput::branch),
      field("syncStrategy", &DeployProfileInput::sync_strategy),
      field("excludePatterns", &DeployProfileInput::exclude_patterns, kByDefault),
      field("buildCommand", &DeployProfileInput::build_command, kByDefault),
      field("buildLocal", &DeployProfileInput::build_local, kByDefault),
      field("artifactPath", &DeployProfileInput::artifact_path, kByDefault),
      field("remoteBuildCommand", &DeployProfileInput::remote_build_command, kByDefault),
      field("restartCommand", &DeployProfileInput::restart_command, kByDefault),
      field("bareRepoUrl", &DeployProfileInput::bare_repo_url, kByDefault),
      field("hookInstallPath", &DeployProfileInput::hook_install_path, kByDefault),
      field("healthCheckUrl", &DeployProfileInput::health_check_url, kByDefault),
  };
};

template <>
struct RecordDescriptor<DeployPlanBuildArgs> {
  static constexpr std::string_view kName = "DeployPlanBuildArgs";
  // In array form ["p1", true] sets profile_id to "p1" and dry_run to true.
  static constexpr std::tuple kFields{
      field("profileId", &DeployPlanBuildArgs::profile_id),
      field("dryRun", &DeployPlanBuildArgs::dry_run, kByDefault),
  };
};

template <>
struct RecordDescriptor<DeployRunStartArgs> {
  static constexpr std::string_view kName = "DeployRunStartArgs";
  // triggeredBy is read as free text and not as a DeployTrigger, so an unlisted word does not fail
  // at this point.
  static constexpr std::tuple kFields{
      field("profileId", &DeployRunStartArgs::profile_id),
      field("triggeredBy", &DeployRunStartArgs::triggered_by, kByDefault),
  };
};

template <>
struct RecordDescriptor<DeployRunListArgs> {
  static constexpr std::string_view kName = "DeployRunListArgs";
  // Unlike in the other argument records here, profile_id is an optional, so a request can be held
  // without a profile.
  static constexpr std::tuple kFields{
      field("profileId", &DeployRunListArgs::profile_id),
      field("limit", &DeployRunListArgs::limit),
  };
};

template <>
struct RecordDescriptor<DeployRollbackArgs> {
  static constexpr std::string_view kName = "DeployRollbackArgs";
  static constexpr std::tuple kFields{
      field("profileId", &DeployRollbackArgs::profile_id),
      field("beforeRunId", &DeployRollbackArgs::before_run_id),
  };
};

template <>
struct RecordDescriptor<DeployAuditExportArgs> {
  static constexpr std::string_view kName = "DeployAuditExportArgs";
  // limit is third in array form, after runId, whereas DeployRunListArgs has it second.
  static constexpr std::tuple kFields{
      field("profileId", &DeployAuditExportArgs::profile_id),
      field("runId", &DeployAuditExportArgs::run_id),
      field("limit", &DeployAuditExportArgs::limit),
  };
};

}  // namespace korvelt::records

namespace korvelt {

// The record is filled through the reference, so check the returned status before using out.
ReadStatus read_json(const nlohmann::json& value, DeployProfileInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, DeployPlanBuildArgs& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, DeployRunStartArgs& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, DeployRunListArgs& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, DeployRollbackArgs& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, DeployAuditExportArgs& out) {
  return records::read_record(value, out);
}

}  // namespace korvelt
