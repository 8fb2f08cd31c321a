#pragma once
// Takes a command's shared service object out of the registry by type. One that the
// setup hook did not register rejects the call with a plain-text message naming the
// argument key and the command; the command body does not run.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/command.h"

namespace korvelt {

template <typename T>
std::expected<std::shared_ptr<T>, Rejection> read_shared_object(const CommandContext& ctx, std::string_view key) {
  auto object = ctx.app.registry().find<T>();
  if (!object) {
    return std::unexpected(reject_text("shared object `" + std::string(key) + "` is not available for command `" +
                                       std::string(ctx.command) + "`"));
  }
  return object;
}

}  // namespace korvelt
