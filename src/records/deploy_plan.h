#pragma once
// A deploy plan: the ordered, typed steps one deploy run executes. Built by the deploy
// service, answered by deploy_plan_build, stored with the run and read back just before
// the run executes. Plain data.

#include <optional>
#include <string>
#include <vector>

#include "records/deploy_records.h"

namespace korvelt {

struct DeployStep {
  std::string id;
  DeployStepKind kind = DeployStepKind::kSync;
  DeployStepTarget target = DeployStepTarget::kLocal;
  std::string summary;
  std::string command;
  std::string preview;
  DeployStepRisk risk = DeployStepRisk::kRead;
};

struct DeployPlan {
  std::string profile_id;
  std::vector<DeployStep> steps;
  bool build_local = false;
  bool has_sync = false;
  bool has_remote_exec = false;
  DeployEnvironment environment = DeployEnvironment::kDevelopment;
  std::optional<std::string> rollback_of_run_id;
};

}  // namespace korvelt
