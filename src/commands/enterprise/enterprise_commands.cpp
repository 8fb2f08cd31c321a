/*
 * Reads and updates the organization record and keeps its shared snippets. Each handler takes the
 * shared state first and its arguments second, then passes the state's pool to a repository
 * function and replies with the result. A missing state is therefore reported before a malformed
 * argument, the reverse of the deploy commands. The handlers do no checks of their own on the
 * values.
 */
#include "commands/enterprise/enterprise_commands.h"

#include <string>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/organization_record_json.h"
#include "storage/repositories/enterprise_org_repository.h"
#include "storage/repositories/shared_snippets_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

// Needs nothing from the page but the state, so the failures left are a missing state and whatever
// the repository reports.
CommandOutcome enterprise_org_get(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  return reply(get_enterprise_org((*state)->pool));
}

CommandOutcome enterprise_org_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  // Both failures end the command before the repository is called, so a malformed input changes
  // nothing in the database.
  auto input = read_argument<EnterpriseOrgInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(update_enterprise_org((*state)->pool, *input));
}

CommandOutcome enterprise_shared_snippets_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  // Takes no filter or limit, so the page cannot ask for a part of the list.
  return reply(list_shared_snippets((*state)->pool));
}

CommandOutcome enterprise_shared_snippets_create(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto input = read_argument<EnterpriseSharedSnippetInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(create_shared_snippet((*state)->pool, *input));
}

CommandOutcome enterprise_shared_snippets_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  // Both values are read in one step and come together or not at all; the update never runs with
  // an id but no input.
  auto args = read_arguments<std::string, EnterpriseSharedSnippetInput>(ctx, "id", "input");
  if (!args) return std::unexpected(args.error());
  // Bound as const references into `args`, which avoids a copy of the snippet and stays valid
  // until the handler returns.
  const auto& [id, input] = *args;
  return reply(update_shared_snippet((*state)->pool, id, input));
}

CommandOutcome enterprise_shared_snippets_delete(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  // The id is passed on as received, neither trimmed nor tested for being empty, so an unknown one
  // is left to the repository.
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(delete_shared_snippet((*state)->pool, *id));
}

}  // namespace

// The names are what the page calls, so changing one here breaks its callers without a compile
// error. No lane is given for these commands.
void register_enterprise_commands(Dispatcher& dispatcher) {
  dispatcher.add({"enterprise_org_get", CommandMode::kAsynchronous, enterprise_org_get});
  dispatcher.add({"enterprise_org_update", CommandMode::kAsynchronous, enterprise_org_update});
  dispatcher.add({"enterprise_shared_snippets_list", CommandMode::kAsynchronous, enterprise_shared_snippets_list});
  dispatcher.add(
      {"enterprise_shared_snippets_create", CommandMode::kAsynchronous, enterprise_shared_snippets_create});
  dispatcher.add(
      {"enterprise_shared_snippets_update", CommandMode::kAsynchronous, enterprise_shared_snippets_update});
  dispatcher.add(
      {"enterprise_shared_snippets_delete", CommandMode::kAsynchronous, enterprise_shared_snippets_delete});
}

}  // namespace korvelt
