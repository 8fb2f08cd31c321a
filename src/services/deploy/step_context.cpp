/*
 * Builds failed outcomes whose message is both stderr and error text, and lets the program's exit
 * replace a step's own message.
 */
#include "services/deploy/step_context.h"

namespace korvelt {

StepOutcome failed_step_outcome(std::string message) {
  StepOutcome outcome;
  outcome.stderr = message;
  outcome.error_message = std::move(message);
  return outcome;
}

std::string unless_exiting(const DeployJob& job, std::string message) {
  return job.stopping() ? std::string(kRunInterrupted) : std::move(message);
}

}  // namespace korvelt
