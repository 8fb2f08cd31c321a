/*
 * Lists the stored server host keys and removes one by id, each through a single repository call
 * on the store's pool whose result or error becomes the reply.
 */
#include "commands/inventory/known_hosts_commands.h"

#include <string>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/inventory_record_writers.h"
#include "storage/repositories/known_hosts_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

CommandOutcome known_hosts_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(list_known_hosts((*state)->pool));
}

// Works by the id of the stored entry, not by host name, so a caller takes the id from
// known_hosts_list first.
CommandOutcome known_hosts_remove(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(remove_known_host((*state)->pool, *id));
}

}  // namespace

void register_known_hosts_commands(Dispatcher& dispatcher) {
  dispatcher.add({"known_hosts_list", CommandMode::kAsynchronous, known_hosts_list});
  dispatcher.add({"known_hosts_remove", CommandMode::kAsynchronous, known_hosts_remove});
}

}  // namespace korvelt
