/*
 * Runs the key manager's commands: it checks names, makes or imports key material, and has the key
 * store keep the pair. Listing, renaming and deleting use the pool from the state and the secrets
 * from the SSH service; creating and importing take both from the service. Private key text passes
 * through this code on create and import, and is overwritten once the step that needs it has
 * returned.
 */
#include "commands/keys/key_commands.h"

#include <openssl/crypto.h>

#include "app/dispatcher.h"
#include "base/text.h"
#include "commands/inventory/inventory_reply.h"
#include "commands/shared_object.h"
#include "app/argument_reader.h"
#include "records/inventory_record_writers.h"
#include "records/key_input_readers.h"
#include "app/reply_body.h"
#include "services/keys/key_material.h"
#include "services/keys/key_pair_store.h"
#include "services/ssh/ssh_service.h"
#include "storage/app_state.h"
#include "storage/repositories/keys_repository.h"

namespace korvelt {

namespace {

using inventory::reply;

// Names are stored trimmed: "  laptop " becomes "laptop", and a name of nothing but blanks is
// refused as empty.
Result<std::string> key_name(std::string_view name) {
  std::string trimmed = trim_text(name);
  if (trimmed.empty()) return fail(AppError::validation("Key name is required."));
  return trimmed;
}

// OPENSSL_cleanse is used because a plain memset before the string is freed may be optimised away.
// It clears this string's own buffer only, so pass the original and not a copy. The length stays
// the same.
void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
}

CommandOutcome keys_list(const CommandContext& ctx) {
  auto state = read_shared_object<AppState>(ctx, "state");
  if (!state) return std::unexpected(state.error());
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  return reply(list_key_pairs((*state)->pool, (*service)->secrets()));
}

CommandOutcome keys_create(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto input = read_argument<CreateKeyInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  // The name is checked before the key is generated, so a blank one costs no key and stores
  // nothing.
  auto name = key_name(input->name);
  if (!name) return std::unexpected(reject(name.error()));
  auto material = generate_ed25519_key();
  if (!material) return std::unexpected(reject(material.error()));
  auto key = persist_key_pair((*service)->pool(), (*service)->secrets(), *name, *material);
  // Has to come after persist_key_pair, which reads the private key, and before the result is
  // checked, so that it also runs when storing failed.
  wipe(material->private_key);
  return reply(key);
}

CommandOutcome keys_import(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto input = read_argument<ImportKeyInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  auto name = key_name(input->name);
  if (!name) {
    // This early return would skip the wipe further down, so the pasted key is cleared here as
    // well.
    wipe(input->private_key);
    return std::unexpected(reject(name.error()));
  }
  auto material = import_private_key(input->private_key);
  // The input is no longer needed once the import has returned, whether or not it worked, so it is
  // cleared before the error check. The material holds its own private key, which is wiped
  // separately after storing.
  wipe(input->private_key);
  if (!material) return std::unexpected(reject(material.error()));
  auto key = persist_key_pair((*service)->pool(), (*service)->secrets(), *name, *material);
  wipe(material->private_key);
  return reply(key);
}

CommandOutcome keys_rename(const CommandContext& ctx) {
  auto state = read_shared_object<AppState>(ctx, "state");
  if (!state) return std::unexpected(state.error());
  // For the secret store only: availability is looked up, not assumed.
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto input = read_argument<RenameKeyInput>(ctx, "input");
  if (!input) return std::unexpected(input.error());
  auto name = key_name(input->name);
  if (!name) return std::unexpected(reject(name.error()));
  return reply(rename_key_pair((*state)->pool, (*service)->secrets(), input->id, *name));
}

CommandOutcome keys_delete(const CommandContext& ctx) {
  auto service = read_shared_object<SshService>(ctx, "service");
  if (!service) return std::unexpected(service.error());
  auto state = read_shared_object<AppState>(ctx, "state");
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  return reply(delete_key_pair((*state)->pool, (*service)->secrets(), *id));
}

// Needs the state but not the SSH service, as no secret is read. The reply is the public key text
// alone, not the key record.
CommandOutcome keys_public_key(const CommandContext& ctx) {
  auto state = read_shared_object<AppState>(ctx, "state");
  if (!state) return std::unexpected(state.error());
  auto id = read_argument<std::string>(ctx, "id");
  if (!id) return std::unexpected(id.error());
  auto key = get_key((*state)->pool, *id);
  if (!key) return std::unexpected(reject(key.error()));
  return json_reply_body(key->public_key);
}

}  // namespace

void register_key_commands(Dispatcher& dispatcher) {
  dispatcher.add({"keys_list", CommandMode::kAsynchronous, keys_list});
  dispatcher.add({"keys_create", CommandMode::kAsynchronous, keys_create});
  dispatcher.add({"keys_import", CommandMode::kAsynchronous, keys_import});
  dispatcher.add({"keys_rename", CommandMode::kAsynchronous, keys_rename});
  dispatcher.add({"keys_delete", CommandMode::kAsynchronous, keys_delete});
  dispatcher.add({"keys_public_key", CommandMode::kAsynchronous, keys_public_key});
}

}  // namespace korvelt
