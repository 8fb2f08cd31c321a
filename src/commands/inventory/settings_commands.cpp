/*
 * Reads and updates the user's settings through the settings repository, with the shared state
 * taken first and any failure returned as a rejection.
 */
#include "commands/inventory/settings_commands.h"

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/inventory_input_readers.h"
#include "records/inventory_record_writers.h"
#include "storage/repositories/settings_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

CommandOutcome settings_get(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(get_settings((*state)->pool));
}

// The input is fully read before update_settings runs, so an unreadable one leaves the stored
// settings as they were. It is then moved into the call and is spent afterwards.
CommandOutcome settings_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto input = read_argument<SettingsInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(update_settings((*state)->pool, std::move(*input)));
}

}  // namespace

void register_settings_commands(Dispatcher& dispatcher) {
  dispatcher.add({"settings_get", CommandMode::kAsynchronous, settings_get});
  dispatcher.add({"settings_update", CommandMode::kAsynchronous, settings_update});
}

}  // namespace korvelt
