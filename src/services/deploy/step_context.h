#pragma once
// What the runner hands every executor of a plan step, and what it gets back. An executor
// never fails with an error: every problem becomes a failed StepOutcome carrying its
// message. Executors run on the run's own thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/deploy_plan.h"
#include "records/deploy_records.h"
#include "records/inventory_records.h"
#include "services/deploy/deploy_service.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

inline constexpr std::size_t kStepOutputCap = 262144;
inline constexpr std::string_view kRunInterrupted = "The run was interrupted before it finished.";
// How often a step's wait looks at the run's cancel and the program's exit.
inline constexpr std::chrono::milliseconds kStepWaitSlice{50};

struct StepOutcome {
  DeployStepStatus status = DeployStepStatus::kFailed;
  std::optional<std::int64_t> exit_code;
  std::string stdout;
  std::string stderr;
  std::optional<std::string> error_message;
  bool truncated = false;
  // What the step actually ran, when it differs from the planned text (the build output found).
  std::optional<std::string> command;
};

StepOutcome failed_step_outcome(std::string message);

// What every executor of one run is given.
struct StepContext {
  App* app = nullptr;
  std::string run_id;
  DeployProfile profile;
  Host host;
  DeployPlan plan;
  std::shared_ptr<DeployJob> job;
  std::shared_ptr<SshService> ssh;
  db::DbPool pool;
  DeployLimits limits;
};

// A step that the program's exit ended is recorded as interrupted, whatever it met on the way.
std::string unless_exiting(const DeployJob& job, std::string message);

}  // namespace korvelt
