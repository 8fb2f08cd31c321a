/*
 * Connects the memory note commands to the note store. Each handler only names its argument types,
 * its keys and a store operation; run_on_library takes the service object, reads the arguments,
 * calls the operation with the pool in front and turns the result into the reply. A missing
 * service object is therefore reported before a bad argument.
 */
#include "commands/ai/ai_memory_commands.h"

#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "commands/ai/ai_library_command.h"
#include "records/ai_input_json.h"
#include "records/ai_library_record_json.h"
#include "services/ai/memory/memory_notes.h"
#include "services/ai/store/memory_store.h"

namespace korvelt {

namespace {

using ai_library::run_on_library;
using OptionalText = std::optional<std::string>;

// The arguments go to the query exactly as received: an unknown scope simply finds nothing.
CommandOutcome ai_memory_list(const CommandContext& ctx) {
  // Types, keys and lambda parameters are matched by position, so the three lists must change
  // together.
  return run_on_library<OptionalText, OptionalText>(
      ctx,
      [](const db::DbPool& pool, const OptionalText& scope, const OptionalText& scope_id) {
        return ai::query_memory_notes(pool, scope, scope_id);
      },
      "scope", "scopeId");
}

CommandOutcome ai_memory_get(const CommandContext& ctx) {
  // The store function is passed as it is, because it can be called with the pool and the id
  // alone.
  return run_on_library<std::string>(ctx, ai::find_memory_note, "id");
}

CommandOutcome ai_memory_create(const CommandContext& ctx) {
  return run_on_library<MemoryInput>(
      ctx, [](const db::DbPool& pool, const MemoryInput& input) { return ai::create_memory_note(pool, input); },
      "input");
}

CommandOutcome ai_memory_update(const CommandContext& ctx) {
  // The id comes from its own key, separate from the new content in `input`; swapping the keys
  // would read each with the other's type.
  return run_on_library<std::string, MemoryInput>(
      ctx,
      [](const db::DbPool& pool, const std::string& id, const MemoryInput& input) {
        return ai::update_memory_note(pool, id, input);
      },
      "id", "input");
}

CommandOutcome ai_memory_delete(const CommandContext& ctx) {
  return run_on_library<std::string>(ctx, ai::delete_memory_note, "id");
}

}  // namespace

void register_ai_memory_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_memory_list", CommandMode::kAsynchronous, ai_memory_list});
  dispatcher.add({"ai_memory_get", CommandMode::kAsynchronous, ai_memory_get});
  dispatcher.add({"ai_memory_create", CommandMode::kAsynchronous, ai_memory_create});
  dispatcher.add({"ai_memory_update", CommandMode::kAsynchronous, ai_memory_update});
  dispatcher.add({"ai_memory_delete", CommandMode::kAsynchronous, ai_memory_delete});
}

}  // namespace korvelt
