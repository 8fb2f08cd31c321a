/*
 * Serves the saved snippet commands, each a thin step between the dispatcher and one repository
 * function. A handler takes the shared state, reads its arguments, calls the repository on the
 * state's pool and hands the result to reply. Any failure on that path returns at once, so the
 * repository is reached only with complete arguments.
 */
#include "commands/inventory/snippets_commands.h"

#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/inventory_input_readers.h"
#include "records/inventory_record_writers.h"
#include "storage/repositories/snippets_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

CommandOutcome snippets_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(list_snippets((*state)->pool));
}

CommandOutcome snippets_get(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(get_snippet((*state)->pool, *id));
}

// The new snippet's fields arrive as one "input" object, which is moved into the repository call.
CommandOutcome snippets_create(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto input = read_argument<SnippetInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(create_snippet((*state)->pool, std::move(*input)));
}

CommandOutcome snippets_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto args = read_arguments<std::string, SnippetInput>(ctx, "id", "input");
  if (!args) return std::unexpected(args.error());
  // A reference binding, so moving input empties the copy held in args rather than duplicating the
  // snippet's text.
  auto& [id, input] = *args;
  return reply(update_snippet((*state)->pool, id, std::move(input)));
}

CommandOutcome snippets_delete(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(delete_snippet((*state)->pool, *id));
}

// The position in "orderedIds" carries the wanted order. Nothing is sorted, filtered or checked
// for repeats here.
CommandOutcome snippets_reorder(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto ids = read_argument<std::vector<std::string>>(ctx, "orderedIds");
  if (!ids) return std::unexpected(ids.error());
  return reply(reorder_snippets((*state)->pool, *ids));
}

}  // namespace

// Each name must stay as callers spell it. The handler signatures are all alike, so the compiler
// won't notice a name paired with the wrong handler.
void register_snippets_commands(Dispatcher& dispatcher) {
  dispatcher.add({"snippets_list", CommandMode::kAsynchronous, snippets_list});
  dispatcher.add({"snippets_get", CommandMode::kAsynchronous, snippets_get});
  dispatcher.add({"snippets_create", CommandMode::kAsynchronous, snippets_create});
  dispatcher.add({"snippets_update", CommandMode::kAsynchronous, snippets_update});
  dispatcher.add({"snippets_delete", CommandMode::kAsynchronous, snippets_delete});
  dispatcher.add({"snippets_reorder", CommandMode::kAsynchronous, snippets_reorder});
}

}  // namespace korvelt
