#pragma once
// What the deploy pages read besides profiles and runs: the built-in profile templates,
// the state of a profile's local repository and of the revision live on the server, and
// the payloads of the two run events. Plain data, written only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/deploy_records.h"
#include "records/enum_names.h"

namespace korvelt {

enum class RemoteProbeSource { kProbe, kStored, kUnavailable };

template <>
struct EnumNames<RemoteProbeSource> {
  static constexpr std::array<std::string_view, 3> kNames{"probe", "stored", "unavailable"};
};

struct DeployRecipe {
  std::string id;
  std::string name;
  std::string summary;
  DeployEnvironment environment = DeployEnvironment::kDevelopment;
  DeploySyncStrategy sync_strategy = DeploySyncStrategy::kRsync;
  bool build_local = false;
  std::optional<std::string> build_command;
  std::optional<std::string> artifact_path;
  std::optional<std::string> remote_build_command;
  std::optional<std::string> restart_command;
  std::vector<std::string> exclude_patterns;
};

struct DeployGitStatus {
  bool repository = false;
  std::optional<std::string> revision;
  std::optional<std::string> branch;
  bool dirty = false;
  std::optional<std::int64_t> ahead;
  std::optional<std::int64_t> behind;
  std::vector<std::string> log;  // "--oneline" lines, newest first
  std::optional<std::string> note;
};

struct DeployRemoteProbe {
  std::optional<std::string> revision;
  RemoteProbeSource source = RemoteProbeSource::kUnavailable;
  std::int64_t probed_at = 0;  // 0 when no probe could run
  std::optional<std::string> note;
};

struct DeployStatus {
  std::string profile_id;
  DeployGitStatus local;
  DeployRemoteProbe remote;
  std::optional<std::int64_t> ahead_by;
};

// "deploy:run:update"
struct DeployRunEvent {
  std::string run_id;
  std::string profile_id;
  DeployRunOutcome outcome = DeployRunOutcome::kPending;
  DeployStepResult step;
};

// "deploy:run:output"
struct DeployOutputEvent {
  std::string run_id;
  std::string step_id;
  std::string stream;  // "stdout" or "stderr"
  std::string text;
};

}  // namespace korvelt
