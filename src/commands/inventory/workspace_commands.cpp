/*
 * Handles the named workspace commands by reading the request and passing it to the workspaces
 * repository on the store's pool. Create takes one whole input object, while update takes separate
 * optional fields, so a caller can send just what changes. Both paths, like the others here, end
 * in reply, which writes the record or the error.
 */
#include "commands/inventory/workspace_commands.h"

#include <string>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/workspace_record_json.h"
#include "storage/repositories/workspaces_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

CommandOutcome workspaces_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(list_workspaces((*state)->pool));
}

CommandOutcome workspaces_get(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(get_workspace((*state)->pool, *id));
}

// Unlike the update, this reads a single WorkspaceInput, so one unreadable field can fail the
// whole request before anything is stored.
CommandOutcome workspaces_create(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto input = read_argument<WorkspaceInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(create_workspace((*state)->pool, std::move(*input)));
}

CommandOutcome workspaces_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  // A null description reads as absent and keeps the stored one.
  auto args = read_arguments<std::string, std::optional<std::string>, std::optional<std::string>,
                             std::optional<WorkspaceSnapshot>>(ctx, "id", "name", "description", "snapshot");
  if (!args) return std::unexpected(args.error());
  // The bindings follow the order of the types and names in the call above; a new field has to be
  // added at the same position in each.
  auto& [id, name, description, snapshot] = *args;
  // The braces fill the patch by position: name, description, snapshot. Name and description are
  // both optional strings, so swapping them would still compile. A request with just a new name
  // passes two empty optionals.
  return reply(update_workspace((*state)->pool, id, {std::move(name), std::move(description), std::move(snapshot)}));
}

CommandOutcome workspaces_delete(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(delete_workspace((*state)->pool, *id));
}

}  // namespace

// Three fields per entry: the public name, the mode and the handler, with no lane function.
void register_workspace_commands(Dispatcher& dispatcher) {
  dispatcher.add({"workspaces_list", CommandMode::kAsynchronous, workspaces_list});
  dispatcher.add({"workspaces_get", CommandMode::kAsynchronous, workspaces_get});
  dispatcher.add({"workspaces_create", CommandMode::kAsynchronous, workspaces_create});
  dispatcher.add({"workspaces_update", CommandMode::kAsynchronous, workspaces_update});
  dispatcher.add({"workspaces_delete", CommandMode::kAsynchronous, workspaces_delete});
}

}  // namespace korvelt
