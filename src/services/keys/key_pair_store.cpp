#include "services/keys/key_pair_store.h"

#include "base/clock.h"
#include "base/logger.h"
#include "storage/repositories/keys_repository.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

// The private half of a known key is written again: this restores one lost from the keyring.
Result<SshKey> update_known_key(const db::DbPool& pool, const SecretStore& secrets, std::string_view name,
                                const KeyMaterial& material, SshKey known) {
  if (auto stored = store_private_key_in_keychain(secrets, known.keychain_account, material.private_key); !stored) {
    return fail(std::move(stored.error()));
  }
  if (known.name == name) return known;
  return rename_key(pool, known.id, name);
}

struct InsertOutcome {
  Result<SshKey> key;
  bool reached_commit = false;
};

// Insert and read-back in one transaction: until the commit no row names the secret, so a
// failure before it (the transaction is rolled back when dropped) may take the secret back.
InsertOutcome insert_key_row(const db::DbPool& pool, const SshKey& key) {
  auto transaction = begin_transaction(pool);
  if (!transaction) return {fail(std::move(transaction.error())), false};
  auto inserted = insert_key(transaction->connection(), key);
  if (!inserted) return {std::move(inserted), false};
  if (auto committed = commit(*transaction); !committed) return {fail(std::move(committed.error())), true};
  return {std::move(inserted), true};
}

Result<SshKey> add_new_key(const db::DbPool& pool, const SecretStore& secrets, std::string_view name,
                           const KeyMaterial& material) {
  SshKey key;
  key.id = new_uuid();
  key.name = std::string(name);
  key.fingerprint = material.fingerprint;
  key.algorithm = material.algorithm;
  key.public_key = material.public_key;
  key.keychain_account = key_account(key.id);
  key.created_at = now_unix_seconds().value_or(0);
  if (auto stored = store_private_key_in_keychain(secrets, key.keychain_account, material.private_key); !stored) {
    return fail(std::move(stored.error()));
  }
  auto outcome = insert_key_row(pool, key);
  if (outcome.key) return std::move(outcome.key);
  if (outcome.reached_commit) {
    // A failed commit may still have reached the file; only a sure "not there" takes it back.
    auto written = get_key(pool, key.id);
    if (written) return written;
    if (written.error().code != std::string_view(error_code::kNotFound)) return std::move(outcome.key);
  }
  (void)secrets.remove(secret_ref(key.keychain_account));
  return std::move(outcome.key);
}

std::string assigned_hosts_message(const std::vector<std::string>& labels) {
  std::string joined;
  for (const auto& label : labels) {
    if (!joined.empty()) joined += ", ";
    joined += label;
  }
  return "This key is assigned to: " + joined +
         ". Change those hosts to another key first, or re-import the private key file to restore it.";
}

// The host check and the row delete in one transaction, so no host can take the key between.
Result<void> delete_unassigned_key_row(const db::DbPool& pool, std::string_view id) {
  auto transaction = begin_transaction(pool);
  if (!transaction) return fail(std::move(transaction.error()));
  auto labels = list_key_host_labels(transaction->connection(), id);
  if (!labels) return fail(std::move(labels.error()));
  if (!labels->empty()) return fail(AppError::validation(assigned_hosts_message(*labels)));
  if (auto deleted = delete_key(transaction->connection(), id); !deleted) return deleted;
  return commit(*transaction);
}

}  // namespace

std::string key_account(std::string_view key_id) { return "key:" + std::string(key_id); }

Result<void> store_private_key_in_keychain(const SecretStore& secrets, std::string_view account,
                                           std::string_view private_key) {
  auto stored = secrets.set(secret_ref(std::string(account)), private_key);
  if (stored) return {};
  log::warn(kKeysLogTarget, "private key keychain write failed", {{"error", stored.error().message}});
  return fail(AppError::keychain("Could not store the private key in the OS keychain: " + stored.error().message));
}

Result<SshKey> persist_key_pair(const db::DbPool& pool, const SecretStore& secrets, std::string_view name,
                                const KeyMaterial& material) {
  auto known = find_key_by_fingerprint(pool, material.fingerprint);
  if (!known) return fail(std::move(known.error()));
  auto key = *known ? update_known_key(pool, secrets, name, material, std::move(**known))
                    : add_new_key(pool, secrets, name, material);
  if (key) key->keychain_available = true;
  return key;
}

Result<std::vector<SshKey>> list_key_pairs(const db::DbPool& pool, const SecretStore& secrets) {
  auto keys = list_keys(pool);
  if (!keys) return keys;
  for (auto& key : *keys) key.keychain_available = secrets.exists(secret_ref(key.keychain_account));
  return keys;
}

Result<SshKey> rename_key_pair(const db::DbPool& pool, const SecretStore& secrets, std::string_view id,
                               std::string_view name) {
  auto key = rename_key(pool, id, name);
  if (key) key->keychain_available = secrets.exists(secret_ref(key->keychain_account));
  return key;
}

Result<void> delete_key_pair(const db::DbPool& pool, const SecretStore& secrets, std::string_view id) {
  auto key = get_key(pool, id);
  if (!key) return fail(std::move(key.error()));
  if (auto deleted = delete_unassigned_key_row(pool, id); !deleted) return deleted;
  // The row is gone, so the key is deleted for the user whatever the keyring answers; a
  // failure here only leaves an orphaned secret behind.
  if (auto removed = secrets.remove(secret_ref(key->keychain_account)); !removed) {
    log::warn(kKeysLogTarget, "private key keychain delete failed after the key was deleted",
              {{"error", removed.error().message}});
  }
  return {};
}

}  // namespace korvelt
