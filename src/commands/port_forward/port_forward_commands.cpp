/*
 * Serves two sets of calls on port forwards: edits of the stored rules, which go straight to the
 * repository, and actions on a live session, which go through the SSH service. Both follow the
 * same path: shared object, arguments, one service call, reply, with a return at the first
 * rejection. The sets meet in starting a forward, where a stored rule is read and handed to a
 * running session. Editing a rule here calls nothing on the SSH service, so a live session hears
 * of rules only through the start and apply calls.
 */
#include "commands/port_forward/port_forward_commands.h"

#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "base/text.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/port_forward_record_json.h"
#include "services/ssh/ssh_service.h"
#include "storage/repositories/port_forwards_repository.h"

namespace korvelt {

namespace {

using inventory::read_state;
using inventory::reply;

// Lookup is by type; "ssh" is only the name shown in the rejection when the service is not
// registered.
std::expected<std::shared_ptr<SshService>, Rejection> read_ssh(const CommandContext& ctx) {
  return read_shared_object<SshService>(ctx, "ssh");
}

// The host id is optional inside a result, hence the double dereference: the first star opens the
// result, the second the optional. With no id, or with "  ", all rules are listed; "h1 " is not
// blank and is looked up with its trailing space, since the trimmed text serves the test only.
CommandOutcome port_forwards_list(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto host_id = read_optional_argument<std::string>(ctx, "hostId");
  if (!host_id) return std::unexpected(host_id.error());
  // A blank host id lists every host's rules; any other is matched as received.
  if (!*host_id || trim_text(**host_id).empty()) return reply(list_port_forwards((*state)->pool));
  return reply(list_port_forwards_for_host((*state)->pool, **host_id));
}

CommandOutcome port_forwards_get(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(get_port_forward((*state)->pool, *id));
}

CommandOutcome port_forwards_create(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto input = read_argument<PortForwardInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(create_port_forward((*state)->pool, *input));
}

// The id comes beside the input, not inside it: it selects the rule, and the input carries the new
// contents.
CommandOutcome port_forwards_update(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto args = read_arguments<std::string, PortForwardInput>(ctx, "id", "input");
  if (!args) return std::unexpected(args.error());
  const auto& [id, input] = *args;
  return reply(update_port_forward((*state)->pool, id, input));
}

// Works on the stored rule alone; no session is told from here. Stopping a running forward is a
// call of its own, port_forwards_stop_session.
CommandOutcome port_forwards_delete(const CommandContext& ctx) {
  auto state = read_state(ctx);
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(delete_port_forward((*state)->pool, *id));
}

// Asks the service about the session rather than reading the store, so no `state` is needed.
CommandOutcome port_forwards_active_list(const CommandContext& ctx) {
  auto ssh = read_ssh(ctx);
  if (!ssh) return std::unexpected(ssh.error());
  auto session_id = read_argument<std::string>(ctx, "sessionId");
  if (!session_id) return std::unexpected(session_id.error());
  return reply((*ssh)->list_session_forwards(*session_id));
}

// The rule is read first, so an unknown rule is reported even for an unknown session.
// It starts in its stored form, whatever its flag and its host.
Result<void> start_on_session(const SshService& ssh, const std::string& session_id, const std::string& forward_id) {
  // The rule comes through the service's own pool, which spares the live commands a second shared
  // object. It is a copy taken now: a later edit of the stored rule does not alter what is queued
  // below.
  auto rule = get_port_forward(ssh.pool(), forward_id);
  if (!rule) return fail(std::move(rule.error()));
  // An empty handle means no such session, and must be caught before the call through it.
  const auto handle = ssh.find_session(session_id);
  if (!handle) return fail(AppError::not_found("Session"));
  // Success means the rule was queued for the session's thread, not that the forward is already
  // up. The rule is moved because nothing here uses it afterwards.
  return handle->queue_start_forward(std::move(*rule));
}

// Both ids are strings, so the order of the names must match the order in which they are unpacked
// and passed on.
CommandOutcome port_forwards_start_session(const CommandContext& ctx) {
  auto ssh = read_ssh(ctx);
  if (!ssh) return std::unexpected(ssh.error());
  auto args = read_arguments<std::string, std::string>(ctx, "sessionId", "forwardId");
  if (!args) return std::unexpected(args.error());
  const auto& [session_id, forward_id] = *args;
  return reply(start_on_session(**ssh, session_id, forward_id));
}

CommandOutcome port_forwards_stop_session(const CommandContext& ctx) {
  auto ssh = read_ssh(ctx);
  if (!ssh) return std::unexpected(ssh.error());
  auto args = read_arguments<std::string, std::string>(ctx, "sessionId", "forwardId");
  if (!args) return std::unexpected(args.error());
  // Bound without const, unlike in the start handler, because the forward id is moved on the next
  // line; through a const binding that move would quietly become a copy.
  auto& [session_id, forward_id] = *args;
  return reply((*ssh)->stop_session_forward(session_id, std::move(forward_id)));
}

// Names only the session: which of the rules are applied is left to the service, whereas the start
// handler runs the one rule it is given.
CommandOutcome port_forwards_apply_session(const CommandContext& ctx) {
  auto ssh = read_ssh(ctx);
  if (!ssh) return std::unexpected(ssh.error());
  auto session_id = read_argument<std::string>(ctx, "sessionId");
  if (!session_id) return std::unexpected(session_id.error());
  return reply((*ssh)->apply_session_forwards(*session_id));
}

}  // namespace

// The names are the ones the page calls. The first five need the store, the last four the SSH
// service, so either set still answers when the other's object is missing.
void register_port_forward_commands(Dispatcher& dispatcher) {
  dispatcher.add({"port_forwards_list", CommandMode::kAsynchronous, port_forwards_list});
  dispatcher.add({"port_forwards_get", CommandMode::kAsynchronous, port_forwards_get});
  dispatcher.add({"port_forwards_create", CommandMode::kAsynchronous, port_forwards_create});
  dispatcher.add({"port_forwards_update", CommandMode::kAsynchronous, port_forwards_update});
  dispatcher.add({"port_forwards_delete", CommandMode::kAsynchronous, port_forwards_delete});
  dispatcher.add({"port_forwards_active_list", CommandMode::kAsynchronous, port_forwards_active_list});
  dispatcher.add({"port_forwards_start_session", CommandMode::kAsynchronous, port_forwards_start_session});
  dispatcher.add({"port_forwards_stop_session", CommandMode::kAsynchronous, port_forwards_stop_session});
  dispatcher.add({"port_forwards_apply_session", CommandMode::kAsynchronous, port_forwards_apply_session});
}

}  // namespace korvelt
