#include "commands/system/system_commands.h"

#include "app/build_config.h"
#include "app/dispatcher.h"
#include "app/logger.h"
#include "records/json/json_writer.h"

namespace korvelt {

namespace {

CommandOutcome build_info(const CommandContext&) {
  json::JsonWriter writer;
  writer.begin_object().member("version", build::kVersion).member("desktopShell", true).end_object();
  return writer.take();
}

CommandOutcome health_check(const CommandContext&) {
  log::info(log::target::kCommands, "health check requested");
  return json::string_literal("Desktop bridge is ready.");
}

}  // namespace

void register_system_commands(Dispatcher& dispatcher) {
  dispatcher.add({"build_info", CommandMode::kSynchronous, build_info});
  dispatcher.add({"health_check", CommandMode::kSynchronous, health_check});
}

}  // namespace korvelt
