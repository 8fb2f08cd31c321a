#pragma once
// Keeps a key pair in both of its homes: the private half in the secret store under
// "key:{id}", the row with the public half in the keys table. The secret is written
// first and taken back only while no row names it. Runs on the calling command's worker;
// blocks on the keyring and the database.

#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_records.h"
#include "services/keyring/secret_store.h"
#include "services/keys/key_material.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

inline constexpr std::string_view kKeysLogTarget = "korvelt_terminal_lib::keys";

// The secret-store account of a key pair's private half.
std::string key_account(std::string_view key_id);

// KEYCHAIN "Could not store the private key in the OS keychain: ..." on failure.
Result<void> store_private_key_in_keychain(const SecretStore& secrets, std::string_view account,
                                           std::string_view private_key);

// A fingerprint already stored gets its private half written again (and its name changed
// when `name` differs); a new one gets a new row. `name` is trimmed and not blank.
Result<SshKey> persist_key_pair(const db::DbPool& pool, const SecretStore& secrets, std::string_view name,
                                const KeyMaterial& material);

// All keys, newest first, each marked available when the store holds its private half.
Result<std::vector<SshKey>> list_key_pairs(const db::DbPool& pool, const SecretStore& secrets);

// The renamed key, available as the store finds it. `name` is trimmed and not blank.
Result<SshKey> rename_key_pair(const db::DbPool& pool, const SecretStore& secrets, std::string_view id,
                               std::string_view name);

// Refuses while hosts name the key; otherwise removes the row, then (only once the row is
// gone) the private half under the row's account.
Result<void> delete_key_pair(const db::DbPool& pool, const SecretStore& secrets, std::string_view id);

}  // namespace korvelt
