#pragma once
// What the commands of the assistant's library share: the assistant's service object taken
// as `state`, the arguments read by key, one library operation run on its database pool,
// and the operation's result as the reply (the record, the list, or null) or the rejection
// carrying its AppError. Runs on the worker of the command.
//
//   return run_on_library<std::string>(ctx, ai::find_memory_note, "id");

#include <string_view>
#include <tuple>

#include "app/command.h"
#include "commands/inventory/inventory_reply.h"
#include "commands/shared_object.h"
#include "app/argument_reader.h"
#include "services/ai/orchestrator.h"

namespace korvelt::ai_library {

template <typename... Args, typename Operation, typename... Keys>
CommandOutcome run_on_library(const CommandContext& ctx, Operation operation, Keys... keys) {
  auto state = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!state) return std::unexpected(state.error());
  const db::DbPool& pool = (*state)->pool();
  if constexpr (sizeof...(Args) == 0) {
    return inventory::reply(operation(pool));
  } else {
    auto args = read_arguments<Args...>(ctx, keys...);
    if (!args) return std::unexpected(args.error());
    return inventory::reply(std::apply([&](const auto&... arg) { return operation(pool, arg...); }, *args));
  }
}

}  // namespace korvelt::ai_library
