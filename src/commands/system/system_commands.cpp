/*
 * Answers two calls from fixed values; neither looks at its context, so no missing service or
 * argument can reject them.
 */
#include "commands/system/system_commands.h"

#include "base/build_config.h"
#include "app/dispatcher.h"
#include "base/logger.h"
#include "records/build_info.h"
#include "records/inventory_record_writers.h"
#include "app/reply_body.h"

namespace korvelt {

namespace {

CommandOutcome build_info(const CommandContext&) {
  return json_reply_body(BuildInfo{build::kVersion, true});
}

// A reply shows that calls get through and back; it tests no service. The log line records each
// request.
CommandOutcome health_check(const CommandContext&) {
  log::info(log::target::kCommands, "health check requested");
  return json_reply_body(std::string("Desktop bridge is ready."));
}

}  // namespace

void register_system_commands(Dispatcher& dispatcher) {
  dispatcher.add({"build_info", CommandMode::kSynchronous, build_info});
  dispatcher.add({"health_check", CommandMode::kSynchronous, health_check});
}

}  // namespace korvelt
