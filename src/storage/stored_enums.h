#pragma once
// Turns the stored texts of enumeration columns back into their values: an exact match
// with the value's name or a failure (DATABASE, or VALIDATION for key algorithms, whose
// column has no CHECK). Nothing is logged. Pure functions; safe from any thread.

#include <string_view>

#include "base/app_error.h"
#include "records/deploy_records.h"
#include "records/inventory_records.h"

namespace korvelt {

Result<AuthMethod> parse_auth_method(std::string_view text);
Result<KeyAlgorithm> parse_key_algorithm(std::string_view text);
Result<DeployEnvironment> parse_deploy_environment(std::string_view text);
Result<DeploySyncStrategy> parse_sync_strategy(std::string_view text);
Result<DeployStepKind> parse_step_kind(std::string_view text);
Result<DeployStepRisk> parse_step_risk(std::string_view text);
Result<DeployStepStatus> parse_step_status(std::string_view text);
Result<DeployRunOutcome> parse_run_outcome(std::string_view text);
Result<DeployRunKind> parse_run_kind(std::string_view text);
Result<DeployStepTarget> parse_step_target(std::string_view text);
Result<DeployTrigger> parse_trigger(std::string_view text);

}  // namespace korvelt
