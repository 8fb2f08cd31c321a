#pragma once
// Takes a command's shared service object out of the registry by type. One that the
// setup hook did not register rejects the call with a plain-text message naming the
// argument key and the command; the command body does not run. The secret store is
// looked up the same way, but its absence is the SETUP error the page shows.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/command.h"
#include "services/keyring/secret_store.h"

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

inline std::expected<std::shared_ptr<SecretStore>, Rejection> read_secret_store(const CommandContext& ctx) {
  auto secrets = ctx.app.registry().find<SecretStore>();
  if (!secrets) return std::unexpected(reject(AppError::setup("Keyring is not initialised.")));
  return secrets;
}

}  // namespace korvelt
