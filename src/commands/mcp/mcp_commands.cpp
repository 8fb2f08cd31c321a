/*
 * Connects the mcp_ calls to the server registry, the secret store and the live bridge. A handler
 * collects its shared objects and arguments one by one and returns the first rejection, so the
 * service call on its last line starts only with everything in hand. Registry reads and writes use
 * just the bridge's pool, while tool listing, tests and calls take the bridge itself. Registration
 * at the end decides which calls may hold up one another.
 */
#include "commands/mcp/mcp_commands.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "commands/inventory/inventory_reply.h"
#include "app/argument_reader.h"
#include "records/mcp_record_json.h"
#include "services/keyring/provider_secrets.h"
#include "services/mcp/mcp_bridge.h"
#include "services/mcp/mcp_tools.h"
#include "storage/repositories/mcp_servers_repository.h"

namespace korvelt {

namespace {

using inventory::reply;

// The object is found by its type; the key "state" serves only to name the argument in the
// rejection when no bridge is registered.
std::expected<std::shared_ptr<McpBridge>, Rejection> read_bridge(const CommandContext& ctx) {
  return read_shared_object<McpBridge>(ctx, "state");
}

// Needs the pool alone, so listing the servers does not go through their sessions.
CommandOutcome mcp_servers_list(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  return reply(list_mcp_servers((*bridge)->pool()));
}

CommandOutcome mcp_servers_create(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  auto input = read_argument<McpServerInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  return reply(create_mcp_server((*bridge)->pool(), *input));
}

// Id and input are read together, before the update is tried: a request lacking either is rejected
// with the stored server untouched.
CommandOutcome mcp_servers_update(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  auto args = read_arguments<std::string, McpServerInput>(ctx, "id", "input");
  if (!args) return std::unexpected(args.error());
  const auto& [id, input] = *args;
  return reply(update_mcp_server((*bridge)->pool(), id, input));
}

// The secret store is fetched before anything is deleted. If it is absent the call ends with the
// setup error while the server is still registered, rather than removing the server and having no
// way to reach its secrets.
CommandOutcome mcp_servers_delete(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  auto secrets = read_secret_store(ctx);
  if (!secrets) return std::unexpected(secrets.error());
  return reply(delete_mcp_server_and_secrets(**bridge, **secrets, *id));
}

// Takes the bridge as well as the secret store, since setting a value works on both. Server id,
// key and value are all strings, so their order here must match the order of the names: a swap
// would still compile.
CommandOutcome mcp_env_set_key(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  auto args = read_arguments<std::string, std::string, std::string>(ctx, "serverId", "key", "value");
  if (!args) return std::unexpected(args.error());
  const auto& [server_id, key, value] = *args;
  auto secrets = read_secret_store(ctx);
  if (!secrets) return std::unexpected(secrets.error());
  return reply(set_mcp_server_env_value(**bridge, **secrets, server_id, key, value));
}

// The one handler here that takes no bridge: clearing works on the secret store alone, so it still
// answers when no bridge is registered.
CommandOutcome mcp_env_clear_key(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::string>(ctx, "serverId", "key");
  if (!args) return std::unexpected(args.error());
  const auto& [server_id, key] = *args;
  auto secrets = read_secret_store(ctx);
  if (!secrets) return std::unexpected(secrets.error());
  return reply(clear_mcp_env_secret(**secrets, server_id, key));
}

CommandOutcome mcp_tools_list(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  return reply(list_enabled_mcp_tools(**bridge));
}

// The id is also what picks the lane at registration, so renaming this argument means changing it
// there too.
CommandOutcome mcp_servers_test(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(test_mcp_server(**bridge, *id));
}

CommandOutcome mcp_call(const CommandContext& ctx) {
  auto bridge = read_bridge(ctx);
  if (!bridge) return std::unexpected(bridge.error());
  // Only serverId and toolName are required; the two optional types let a call leave out its
  // arguments and its approval.
  auto args = read_arguments<std::string, std::string, std::optional<json::JsonValue>, std::optional<bool>>(
      ctx, "serverId", "toolName", "arguments", "approved");
  if (!args) return std::unexpected(args.error());
  const auto& [server_id, tool_name, arguments, claimed_approval] = *args;
  // No arguments (absent or null) is an empty object, as a tool's schema expects.
  const json::JsonValue sent = arguments ? *arguments : json::JsonValue(nlohmann::json::object());
  // The caller's word is no approval: a tool that needs one runs only as an approved plan
  // (ai_mcp_plan_execute), so here it is refused.
  static_cast<void>(claimed_approval);
  // The closing false is fixed, whatever was claimed. A request with approved true and no
  // arguments thus goes out with an empty object and false.
  return reply(call_mcp_tool(**bridge, server_id, tool_name, sent, false));
}

}  // namespace

// The registry and environment commands are brief store work and share the asynchronous mode;
// those that talk to servers are blocking and each names a lane.
void register_mcp_commands(Dispatcher& dispatcher) {
  dispatcher.add({"mcp_servers_list", CommandMode::kAsynchronous, mcp_servers_list});
  dispatcher.add({"mcp_servers_create", CommandMode::kAsynchronous, mcp_servers_create});
  dispatcher.add({"mcp_servers_update", CommandMode::kAsynchronous, mcp_servers_update});
  dispatcher.add({"mcp_servers_delete", CommandMode::kAsynchronous, mcp_servers_delete});
  dispatcher.add({"mcp_env_set_key", CommandMode::kAsynchronous, mcp_env_set_key});
  dispatcher.add({"mcp_env_clear_key", CommandMode::kAsynchronous, mcp_env_clear_key});
  // Sessions wait on their servers for minutes: each server gets a lane of its own, and
  // the list, which visits every enabled server in turn, one more.
  dispatcher.add({"mcp_tools_list", CommandMode::kBlocking, mcp_tools_list, fixed_lane(CommandLane::of_peer("mcp", "mcp tools"))});
  // Group and label prefix are the same as for mcp_call, only the argument key differs: a test
  // with id "abc" and a call with serverId "abc" therefore share one server's lane, while work for
  // "xyz" goes to another.
  dispatcher.add({"mcp_servers_test", CommandMode::kBlocking, mcp_servers_test, lane_by_argument("mcp", "mcp server ", "id")});
  dispatcher.add({"mcp_call", CommandMode::kBlocking, mcp_call, lane_by_argument("mcp", "mcp server ", "serverId")});
}

}  // namespace korvelt
