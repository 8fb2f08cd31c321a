/*
 * Writes the deploy records to JSON from tables of keys and member pointers. A write_json overload
 * passes its record to write_record, which finds the RecordDescriptor for that type and follows
 * kFields in order; a step inside a run is written through the descriptor of its own type. No
 * value is derived or checked in these tables, so a member left out of one is simply not sent. The
 * descriptors must stay above the overloads, since a specialisation has to be declared before the
 * use that would instantiate it.
 */
#include "records/deploy_record_writers.h"

#include "records/json/record_writer.h"

namespace korvelt::records {

// After id, the keys up to healthCheckUrl repeat those of DeployProfileInput. Keep the spelling
// alike in both tables, so that an edited profile can travel back under the keys it was sent with.
// From lastLocalRevision on, the keys are ones the input record has no members for.
template <>
struct RecordDescriptor<DeployProfile> {
  static constexpr std::string_view kName = "DeployProfile";
  // Enumerations go out as their words and empty optionals as null: kGitPush gives
  // "syncStrategy":"git_push" and an unset last_used_at gives "lastUsedAt":null.
  static constexpr std::tuple kFields{
      field("id", &DeployProfile::id),
      field("name", &DeployProfile::name),
      field("hostId", &DeployProfile::host_id),
      field("localPath", &DeployProfile::local_path),
      field("remotePath", &DeployProfile::remote_path),
      field("environment", &DeployProfile::environment),
      field("branch", &DeployProfile::branch),
      field("syncStrategy", &DeployProfile::sync_strategy),
      field("excludePatterns", &DeployProfile::exclude_patterns),
      field("buildCommand", &DeployProfile::build_command),
      field("buildLocal", &DeployProfile::build_local),
      field("artifactPath", &DeployProfile::artifact_path),
      field("remoteBuildCommand", &DeployProfile::remote_build_command),
      field("restartCommand", &DeployProfile::restart_command),
      field("bareRepoUrl", &DeployProfile::bare_repo_url),
      field("hookInstallPath", &DeployProfile::hook_install_path),
      field("healthCheckUrl", &DeployProfile::health_check_url),
      field("lastLocalRevision", &DeployProfile::last_local_revision),
      field("lastLocalBranch", &DeployProfile::last_local_branch),
      field("lastLocalDirty", &DeployProfile::last_local_dirty),
      field("lastRemoteRevision", &DeployProfile::last_remote_revision),
      field("lastRemoteProbeAt", &DeployProfile::last_remote_probe_at),
      field("lastStatusJson", &DeployProfile::last_status_json),
      field("createdAt", &DeployProfile::created_at),
      field("updatedAt", &DeployProfile::updated_at),
      field("lastUsedAt", &DeployProfile::last_used_at),
  };
};

// The preview of the plan's DeployStep has no counterpart here, while runId and stepIndex place
// the step in its run.
template <>
struct RecordDescriptor<DeployStepResult> {
  static constexpr std::string_view kName = "DeployStepResult";
  // exitCode tells 0 from null: 0 is a recorded exit code, null means none is held. startedAt and
  // finishedAt are whole seconds while durationMs is milliseconds, so a step of 400 ms can show
  // equal start and finish times.
  static constexpr std::tuple kFields{
      field("id", &DeployStepResult::id),
      field("runId", &DeployStepResult::run_id),
      field("stepIndex", &DeployStepResult::step_index),
      field("kind", &DeployStepResult::kind),
      field("target", &DeployStepResult::target),
      field("summary", &DeployStepResult::summary),
      field("command", &DeployStepResult::command),
      field("risk", &DeployStepResult::risk),
      field("status", &DeployStepResult::status),
      field("startedAt", &DeployStepResult::started_at),
      field("finishedAt", &DeployStepResult::finished_at),
      field("durationMs", &DeployStepResult::duration_ms),
      field("exitCode", &DeployStepResult::exit_code),
      field("stdout", &DeployStepResult::stdout),
      field("stderr", &DeployStepResult::stderr),
      field("truncated", &DeployStepResult::truncated),
      field("errorMessage", &DeployStepResult::error_message),
  };
};

template <>
struct RecordDescriptor<DeployRun> {
  static constexpr std::string_view kName = "DeployRun";
  // planJson holds a JSON value, so the plan appears nested and not as a quoted string that the
  // page would have to parse again. The entries of steps are whole objects that repeat the run's
  // id as runId.
  static constexpr std::tuple kFields{
      field("id", &DeployRun::id),
      field("profileId", &DeployRun::profile_id),
      field("startedAt", &DeployRun::started_at),
      field("finishedAt", &DeployRun::finished_at),
      field("outcome", &DeployRun::outcome),
      field("localRevisionAtStart", &DeployRun::local_revision_at_start),
      field("localDirtyAtStart", &DeployRun::local_dirty_at_start),
      field("liveRevisionAfter", &DeployRun::live_revision_after),
      field("planJson", &DeployRun::plan_json),
      field("triggeredBy", &DeployRun::triggered_by),
      field("kind", &DeployRun::kind),
      field("rollbackOfRunId", &DeployRun::rollback_of_run_id),
      field("steps", &DeployRun::steps),
  };
};

template <>
struct RecordDescriptor<DeployRecipe> {
  static constexpr std::string_view kName = "DeployRecipe";
  // Settings shared with DeployProfile use the same keys, though in another order: buildLocal
  // comes before buildCommand here. A recipe carries no hostId, localPath, remotePath or branch,
  // so it cannot stand in for a whole profile input.
  static constexpr std::tuple kFields{
      field("id", &DeployRecipe::id),
      field("name", &DeployRecipe::name),
      field("summary", &DeployRecipe::summary),
      field("environment", &DeployRecipe::environment),
      field("syncStrategy", &DeployRecipe::sync_strategy),
      field("buildLocal", &DeployRecipe::build_local),
      field("buildCommand", &DeployRecipe::build_command),
      field("artifactPath", &DeployRecipe::artifact_path),
      field("remoteBuildCommand", &DeployRecipe::remote_build_command),
      field("restartCommand", &DeployRecipe::restart_command),
      field("excludePatterns", &DeployRecipe::exclude_patterns),
  };
};

template <>
struct RecordDescriptor<DeployGitStatus> {
  static constexpr std::string_view kName = "DeployGitStatus";
  // ahead and behind are copied from the record; they are not counted from log here.
  static constexpr std::tuple kFields{
      field("repository", &DeployGitStatus::repository),
      field("revision", &DeployGitStatus::revision),
      field("branch", &DeployGitStatus::branch),
      field("dirty", &DeployGitStatus::dirty),
      field("ahead", &DeployGitStatus::ahead),
      field("behind", &DeployGitStatus::behind),
      field("log", &DeployGitStatus::log),
      field("note", &DeployGitStatus::note),
  };
};

template <>
struct RecordDescriptor<DeployRemoteProbe> {
  static constexpr std::string_view kName = "DeployRemoteProbe";
  static constexpr std::tuple kFields{
      field("revision", &DeployRemoteProbe::revision),
      field("source", &DeployRemoteProbe::source),
      field("probedAt", &DeployRemoteProbe::probed_at),
      field("note", &DeployRemoteProbe::note),
  };
};

template <>
struct RecordDescriptor<DeployStatus> {
  static constexpr std::string_view kName = "DeployStatus";
  // aheadBy is a member of its own and is not worked out from local while writing, so whoever
  // fills the record has to set it.
  static constexpr std::tuple kFields{
      field("profileId", &DeployStatus::profile_id),
      field("local", &DeployStatus::local),
      field("remote", &DeployStatus::remote),
      field("aheadBy", &DeployStatus::ahead_by),
  };
};

template <>
struct RecordDescriptor<DeployRunEvent> {
  static constexpr std::string_view kName = "DeployRunEvent";
  // The run's id is called runId here but id in DeployRun, so a receiver must match the two under
  // different keys.
  static constexpr std::tuple kFields{
      field("runId", &DeployRunEvent::run_id),
      field("profileId", &DeployRunEvent::profile_id),
      field("outcome", &DeployRunEvent::outcome),
      field("step", &DeployRunEvent::step),
  };
};

template <>
struct RecordDescriptor<DeployOutputEvent> {
  static constexpr std::string_view kName = "DeployOutputEvent";
  // stepId and stream go with the text, so a receiver can place a piece of output without
  // remembering earlier events.
  static constexpr std::tuple kFields{
      field("runId", &DeployOutputEvent::run_id),
      field("stepId", &DeployOutputEvent::step_id),
      field("stream", &DeployOutputEvent::stream),
      field("text", &DeployOutputEvent::text),
  };
};

}  // namespace korvelt::records

namespace korvelt {

// These overloads sit in korvelt beside the record types, where argument-dependent lookup finds
// them from code in other namespaces.
void write_json(json::JsonWriter& writer, const DeployProfile& profile) { records::write_record(writer, profile); }
void write_json(json::JsonWriter& writer, const DeployStepResult& step) { records::write_record(writer, step); }
void write_json(json::JsonWriter& writer, const DeployRun& run) { records::write_record(writer, run); }
void write_json(json::JsonWriter& writer, const DeployRecipe& recipe) { records::write_record(writer, recipe); }
void write_json(json::JsonWriter& writer, const DeployGitStatus& status) { records::write_record(writer, status); }
void write_json(json::JsonWriter& writer, const DeployRemoteProbe& probe) { records::write_record(writer, probe); }
void write_json(json::JsonWriter& writer, const DeployStatus& status) { records::write_record(writer, status); }
void write_json(json::JsonWriter& writer, const DeployRunEvent& event) { records::write_record(writer, event); }
void write_json(json::JsonWriter& writer, const DeployOutputEvent& event) { records::write_record(writer, event); }

}  // namespace korvelt
