/*
 * Handles the saved host and host group commands by passing each one to a repository function on
 * the store's pool. Every handler takes the shared state first and its arguments second, so a
 * missing state is reported before a bad argument, and nothing reaches the repository until both
 * have been read. Results go through reply, which turns a repository error into a rejection and a
 * void result into null; hosts_list alone builds its reply another way. The handlers keep no state
 * of their own between calls.
 */
#include "commands/inventory/hosts_commands.h"

#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/inventory_input_readers.h"
#include "records/inventory_record_writers.h"
#include "storage/repositories/groups_repository.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

CommandOutcome hosts_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  // Written as the rows are read: the list is never held whole beside its reply. The page
  // takes it as a table, which is less than half the text of the objects.
  const db::DbPool& pool = (*state)->pool;
  // The callback holds the pool by reference, and the local state pointer keeps that pool alive
  // while the rows are read. ctx.list_form picks the form in which the list is written.
  return json_list_reply_body<Host>(ctx.list_form, [&pool](const auto& take) { return for_each_host(pool, take); });
}

// The id is passed on as given; an error from get_host becomes the rejection.
CommandOutcome hosts_get(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(get_host((*state)->pool, *id));
}

// The input is moved into the repository call and must not be used after it.
CommandOutcome hosts_create(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto input = read_argument<HostInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(create_host((*state)->pool, std::move(*input)));
}

CommandOutcome hosts_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto args = read_arguments<std::string, HostInput>(ctx, "id", "input");
  if (!args) return std::unexpected(args.error());
  // Binds by reference into args, so the move on the next line takes the input out of the tuple
  // itself instead of copying it. The id is not moved.
  auto& [id, input] = *args;
  return reply(update_host((*state)->pool, id, std::move(input)));
}

CommandOutcome hosts_delete(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(delete_host((*state)->pool, *id));
}

// Takes the ids as one list whose order is the order asked for. The list is handed over whole,
// with no check here for duplicates, unknown ids or an empty list; reorder_hosts decides about
// those.
CommandOutcome hosts_reorder(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto ids = read_argument<std::vector<std::string>>(ctx, "orderedIds");
  if (!ids) return std::unexpected(ids.error());
  return reply(reorder_hosts((*state)->pool, *ids));
}

// Needs nothing but the id; what a touch changes is settled in touch_host.
CommandOutcome hosts_touch(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(touch_host((*state)->pool, *id));
}

CommandOutcome groups_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  // Unlike hosts_list, the groups are collected into one result before the reply is written.
  return reply(list_groups((*state)->pool));
}

CommandOutcome groups_create(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto input = read_argument<GroupInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(create_group((*state)->pool, std::move(*input)));
}

// Works like hosts_update: id and input are read together, so if either can't be read the group is
// left alone.
CommandOutcome groups_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto args = read_arguments<std::string, GroupInput>(ctx, "id", "input");
  if (!args) return std::unexpected(args.error());
  auto& [id, input] = *args;
  return reply(update_group((*state)->pool, id, std::move(input)));
}

CommandOutcome groups_delete(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(delete_group((*state)->pool, *id));
}

// The counterpart of hosts_reorder for groups, with the same "orderedIds" argument.
CommandOutcome groups_reorder(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto ids = read_argument<std::vector<std::string>>(ctx, "orderedIds");
  if (!ids) return std::unexpected(ids.error());
  return reply(reorder_groups((*state)->pool, *ids));
}

}  // namespace

// The strings are the names callers use, so renaming one breaks its callers even though the code
// still compiles. No lane function is given here, unlike the file commands.
void register_hosts_commands(Dispatcher& dispatcher) {
  dispatcher.add({"hosts_list", CommandMode::kAsynchronous, hosts_list});
  dispatcher.add({"hosts_get", CommandMode::kAsynchronous, hosts_get});
  dispatcher.add({"hosts_create", CommandMode::kAsynchronous, hosts_create});
  dispatcher.add({"hosts_update", CommandMode::kAsynchronous, hosts_update});
  dispatcher.add({"hosts_delete", CommandMode::kAsynchronous, hosts_delete});
  dispatcher.add({"hosts_reorder", CommandMode::kAsynchronous, hosts_reorder});
  dispatcher.add({"hosts_touch", CommandMode::kAsynchronous, hosts_touch});
  dispatcher.add({"groups_list", CommandMode::kAsynchronous, groups_list});
  dispatcher.add({"groups_create", CommandMode::kAsynchronous, groups_create});
  dispatcher.add({"groups_update", CommandMode::kAsynchronous, groups_update});
  dispatcher.add({"groups_delete", CommandMode::kAsynchronous, groups_delete});
  dispatcher.add({"groups_reorder", CommandMode::kAsynchronous, groups_reorder});
}

}  // namespace korvelt
