#pragma once
// What every inventory command shares: the store's shared object taken as `state`, and a
// repository result turned into the reply (the record, the list, or null for no value) or
// the rejection carrying its AppError. Runs on the worker of the command.

#include <memory>
#include <type_traits>

#include "app/command.h"
#include "commands/shared_object.h"
#include "app/reply_body.h"
#include "storage/app_state.h"

namespace korvelt::inventory {

inline std::expected<std::shared_ptr<AppState>, Rejection> read_state(const CommandContext& ctx) {
  return read_shared_object<AppState>(ctx, "state");
}

template <typename T>
CommandOutcome reply(const Result<T>& result) {
  if (!result) return std::unexpected(reject(result.error()));
  if constexpr (std::is_void_v<T>) {
    return null_reply_body();
  } else {
    return json_reply_body(*result);
  }
}

}  // namespace korvelt::inventory
