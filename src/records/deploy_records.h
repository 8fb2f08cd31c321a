/*
 * Defines the deploy data that passes between the store and the JSON writers: a run belongs to a
 * profile through profile_id, and its step results point back to it through run_id. Enumerations
 * travel as words, listed in the EnumNames specialisation for their type. The structs hold values
 * and no behaviour, so valid ids and agreement between fields are up to the code that fills them.
 * Optionals keep an absent value apart from zero or empty text.
 */
#pragma once
// Deploy profiles, runs and their steps as the store returns them, with the enumerations
// they carry. Plain data; timestamps are whole seconds since the Unix epoch, durations
// milliseconds. The enumeration names are also the texts stored in their columns.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/enum_names.h"
#include "records/json/json_value.h"

namespace korvelt {

// Enumerator order here and word order in kNames below must match: kProduction is 2 and kNames[2]
// is "production". Insert, remove or reorder in both places together.
enum class DeployEnvironment { kDevelopment, kStaging, kProduction };
enum class DeploySyncStrategy { kRsync, kGitPush, kSftp };
enum class DeployStepKind { kSync, kLocalExec, kRemoteExec, kVerify };
enum class DeployStepTarget { kLocal, kSsh };
enum class DeployStepRisk { kRead, kExecute, kDestructive };
// Steps have approved, rejected and skipped states that DeployRunOutcome lacks, so the two cannot
// be cast into each other: kRunning is 3 here and 1 there.
enum class DeployStepStatus { kPending, kApproved, kRejected, kRunning, kSuccess, kFailed, kCancelled, kSkipped };
enum class DeployRunOutcome { kPending, kRunning, kSuccess, kFailed, kCancelled };
enum class DeployRunKind { kDeploy, kRollback, kHookInstall };
enum class DeployTrigger { kUser, kAiProposal };

template <>
struct EnumNames<DeployEnvironment> {
  // The array size needs care as well: one larger than the list of words still compiles and leaves
  // empty names at the end, while a smaller one is a compile error.
  static constexpr std::array<std::string_view, 3> kNames{"development", "staging", "production"};
};
template <>
struct EnumNames<DeploySyncStrategy> {
  // Being column texts too, these words cannot be respelled without losing the match with rows
  // already stored.
  static constexpr std::array<std::string_view, 3> kNames{"rsync", "git_push", "sftp"};
};
template <>
struct EnumNames<DeployStepKind> {
  static constexpr std::array<std::string_view, 4> kNames{"sync", "local_exec", "remote_exec", "verify"};
};
template <>
struct EnumNames<DeployStepTarget> {
  static constexpr std::array<std::string_view, 2> kNames{"local", "ssh"};
};
template <>
struct EnumNames<DeployStepRisk> {
  static constexpr std::array<std::string_view, 3> kNames{"read", "execute", "destructive"};
};
template <>
struct EnumNames<DeployStepStatus> {
  static constexpr std::array<std::string_view, 8> kNames{"pending", "approved", "rejected",  "running",
                                                          "success", "failed",   "cancelled", "skipped"};
};
template <>
struct EnumNames<DeployRunOutcome> {
  static constexpr std::array<std::string_view, 5> kNames{"pending", "running", "success", "failed", "cancelled"};
};
template <>
struct EnumNames<DeployRunKind> {
  static constexpr std::array<std::string_view, 3> kNames{"deploy", "rollback", "hook_install"};
};
template <>
struct EnumNames<DeployTrigger> {
  static constexpr std::array<std::string_view, 2> kNames{"user", "ai_proposal"};
};

// One saved deploy configuration: a local project folder sent to a saved host.
struct DeployProfile {
  std::string id;
  std::string name;
  std::string host_id;
  std::string local_path;
  std::string remote_path;
  DeployEnvironment environment = DeployEnvironment::kDevelopment;
  std::string branch;
  DeploySyncStrategy sync_strategy = DeploySyncStrategy::kRsync;
  std::vector<std::string> exclude_patterns;
  std::optional<std::string> build_command;
  bool build_local = false;
  std::optional<std::string> artifact_path;
  std::optional<std::string> remote_build_command;
  std::optional<std::string> restart_command;
  std::optional<std::string> bare_repo_url;
  std::optional<std::string> hook_install_path;
  std::optional<std::string> health_check_url;
  std::optional<std::string> last_local_revision;
  std::optional<std::string> last_local_branch;
  bool last_local_dirty = false;
  std::optional<std::string> last_remote_revision;
  std::optional<std::int64_t> last_remote_probe_at;
  // Held as a JSON value and not as text, which lets the writer nest it unquoted.
  json::JsonValue last_status_json;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_used_at;
};

// One step of a recorded run; `id` is the id of the plan step it executes.
struct DeployStepResult {
  std::string id;
  std::string run_id;
  std::int64_t step_index = 0;
  // The defaults of kind, target, risk and status describe a pending local sync of read risk, so a
  // result whose fields were not set looks like a harmless step. Set them explicitly.
  DeployStepKind kind = DeployStepKind::kSync;
  DeployStepTarget target = DeployStepTarget::kLocal;
  std::string summary;
  std::string command;
  DeployStepRisk risk = DeployStepRisk::kRead;
  DeployStepStatus status = DeployStepStatus::kPending;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> finished_at;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> exit_code;
  std::string stdout;
  std::string stderr;
  bool truncated = false;
  std::optional<std::string> error_message;
};

// One recorded run with its steps in ascending step_index.
struct DeployRun {
  std::string id;
  std::string profile_id;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> finished_at;
  DeployRunOutcome outcome = DeployRunOutcome::kPending;
  std::optional<std::string> local_revision_at_start;
  bool local_dirty_at_start = false;
  std::optional<std::string> live_revision_after;
  // read_deploy_plan turns this value back into a DeployPlan and reports a mismatch if its shape
  // is wrong.
  json::JsonValue plan_json;
  DeployTrigger triggered_by = DeployTrigger::kUser;
  DeployRunKind kind = DeployRunKind::kDeploy;
  // The struct does not tie this to kind: it can be empty while kind is kRollback.
  std::optional<std::string> rollback_of_run_id;
  std::vector<DeployStepResult> steps;
};

}  // namespace korvelt
