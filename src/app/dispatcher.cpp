#include "app/dispatcher.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <exception>
#include <optional>

#include "app/app.h"
#include "base/logger.h"
#include "base/secret_text.h"
#include "app/argument_reader.h"

namespace korvelt {

namespace {

// A handler must answer with a value; anything thrown is a fault of ours, never the user's.
CommandOutcome run_guarded(App& app, const CommandSpec& entry, const nlohmann::json& args, ListForm* list_form) {
  try {
    const CommandContext ctx{app, entry.name, args, list_form};
    if (auto refused = refuse_deep_arguments(ctx)) return std::unexpected(std::move(*refused));
    return entry.handler(ctx);
  } catch (const std::exception& error) {
    log::error(log::target::kCommands, "command failed unexpectedly",
               {{"command", entry.name}, {"error", error.what()}});
  } catch (...) {
    log::error(log::target::kCommands, "command failed unexpectedly", {{"command", entry.name}});
  }
  return std::unexpected(reject_text("The command failed unexpectedly."));
}

// A lane function that cannot read the arguments puts the call in the lane of its command,
// counted as a peer of its own.
std::optional<CommandLane> lane_of(const CommandSpec& entry, const nlohmann::json& args) {
  if (entry.mode != CommandMode::kBlocking || !entry.lane) return std::nullopt;
  try {
    return entry.lane(args);
  } catch (const std::exception&) {
    return CommandLane::of_peer(entry.name, entry.name);
  }
}

void answer(const Dispatcher::Reply& reply, CommandOutcome outcome) {
  if (outcome) {
    reply(true, std::move(*outcome));
  } else {
    reply(false, std::move(outcome.error().body));
  }
}

}  // namespace

void Dispatcher::add(CommandSpec entry) {
  const std::string name = entry.name;
  if (!table_.emplace(name, std::move(entry)).second) std::abort();
}

bool Dispatcher::has(std::string_view name) const { return table_.find(name) != table_.end(); }

bool Dispatcher::dispatch(std::string_view name, std::string_view args_json, Reply reply) const {
  if (!has(name)) return false;
  // Text that is not JSON leaves a discarded value, which the readers treat as no arguments.
  return dispatch_parsed(name, nlohmann::json::parse(args_json, nullptr, false), std::move(reply));
}

bool Dispatcher::dispatch_parsed(std::string_view name, nlohmann::json args, Reply reply,
                                 std::shared_ptr<ListForm> list_form) const {
  const auto it = table_.find(name);
  if (it == table_.end()) return false;
  const CommandSpec& entry = it->second;
  // Arguments may carry a password or a key: once the handler is done (a connect has
  // logged in), their texts are overwritten before the memory goes back.
  if (entry.mode == CommandMode::kSynchronous) {
    auto outcome = run_guarded(app_, entry, args, list_form.get());
    wipe_secret_strings(args);
    answer(reply, std::move(outcome));
    return true;
  }
  App& app = app_;
  // The lane is read before the task takes the arguments.
  std::optional<CommandLane> lane = lane_of(entry, args);
  auto task = [&app, &entry, args = std::move(args), reply = std::move(reply), list_form = std::move(list_form)]() mutable {
    // Once the exit has begun a command that waited for its thread is not run.
    auto outcome = app.closing() ? CommandOutcome(std::unexpected(reject(program_closing_error())))
                                 : run_guarded(app, entry, args, list_form.get());
    wipe_secret_strings(args);
    answer(reply, std::move(outcome));
  };
  if (lane) {
    app.post_in_lane(*lane, std::move(task));
  } else if (entry.mode == CommandMode::kBlocking) {
    app.post_blocking(std::move(task));
  } else if (entry.mode == CommandMode::kOwnThread) {
    app.run_on_own_thread(std::move(task));
  } else {
    app.post(std::move(task));
  }
  return true;
}

}  // namespace korvelt
