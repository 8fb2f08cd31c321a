/*
 * Creates, lists and deletes runbooks by handing a store function to run_on_library. The types in
 * angle brackets say what to read from the call, and the strings at the end name the arguments.
 * Nothing is kept between calls here.
 */
#include "commands/ai/ai_runbook_commands.h"

#include <string>

#include "app/dispatcher.h"
#include "commands/ai/ai_library_command.h"
#include "records/ai_input_json.h"
#include "records/ai_library_record_json.h"
#include "services/ai/store/runbook_store.h"

namespace korvelt {

namespace {

using ai_library::run_on_library;

CommandOutcome ai_runbook_create(const CommandContext& ctx) {
  // Types and names pair up by position, here RunbookInput with "input"; a further argument needs
  // an entry in both places.
  return run_on_library<RunbookInput>(
      ctx, [](const db::DbPool& pool, const RunbookInput& input) { return ai::create_runbook(pool, input); },
      "input");
}

CommandOutcome ai_runbook_list(const CommandContext& ctx) { return run_on_library<>(ctx, ai::list_runbooks); }

CommandOutcome ai_runbook_delete(const CommandContext& ctx) {
  return run_on_library<std::string>(ctx, ai::delete_runbook, "id");
}

}  // namespace

void register_ai_runbook_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_runbook_create", CommandMode::kAsynchronous, ai_runbook_create});
  dispatcher.add({"ai_runbook_list", CommandMode::kAsynchronous, ai_runbook_list});
  dispatcher.add({"ai_runbook_delete", CommandMode::kAsynchronous, ai_runbook_delete});
}

}  // namespace korvelt
