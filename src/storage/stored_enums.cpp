/*
 * Turns column text into enumeration values through one lookup template, kept private to the file,
 * with a plain function per enumeration for callers to use. The functions differ only in the
 * enumeration they name, apart from the one for key algorithms, which does its own lookup.
 */
#include "storage/stored_enums.h"

namespace korvelt {

namespace {

template <NamedEnum E>
Result<E> parse_stored(std::string_view text) {
  if (auto value = enum_from_name<E>(text)) return *value;
  // A text that names no value comes back as an error, not as some default value.
  return fail(AppError::database());
}

}  // namespace

Result<AuthMethod> parse_auth_method(std::string_view text) { return parse_stored<AuthMethod>(text); }

// Bypasses parse_stored because that helper fixes the error to DATABASE, while this one carries a
// message.
Result<KeyAlgorithm> parse_key_algorithm(std::string_view text) {
  if (auto value = enum_from_name<KeyAlgorithm>(text)) return *value;
  return fail(AppError::validation("Unknown key algorithm."));
}

Result<DeployEnvironment> parse_deploy_environment(std::string_view text) {
  return parse_stored<DeployEnvironment>(text);
}
Result<DeploySyncStrategy> parse_sync_strategy(std::string_view text) { return parse_stored<DeploySyncStrategy>(text); }
Result<DeployStepKind> parse_step_kind(std::string_view text) { return parse_stored<DeployStepKind>(text); }
Result<DeployStepRisk> parse_step_risk(std::string_view text) { return parse_stored<DeployStepRisk>(text); }
Result<DeployStepStatus> parse_step_status(std::string_view text) { return parse_stored<DeployStepStatus>(text); }
Result<DeployRunOutcome> parse_run_outcome(std::string_view text) { return parse_stored<DeployRunOutcome>(text); }
Result<DeployRunKind> parse_run_kind(std::string_view text) { return parse_stored<DeployRunKind>(text); }
Result<DeployStepTarget> parse_step_target(std::string_view text) { return parse_stored<DeployStepTarget>(text); }
Result<DeployTrigger> parse_trigger(std::string_view text) { return parse_stored<DeployTrigger>(text); }

}  // namespace korvelt
