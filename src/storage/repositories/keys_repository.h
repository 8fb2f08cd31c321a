#pragma once
// The only reader and writer of the keys table: one row per stored key pair, holding the
// public half and the secret-store account of the private half. Functions taking a pool
// borrow a connection per statement; those taking a Connection run on the caller's (a
// transaction's) connection. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// A keys row as read, by column name.
struct KeyRow {
  std::string id;
  std::string name;
  std::string fingerprint;
  std::string algorithm;
  std::string public_key;
  std::string keychain_id;
  std::int64_t created_at = 0;
};

db::DbResult<KeyRow> decode_key_row(db::RowReader& row);
// VALIDATION "Unknown key algorithm." for an algorithm text that names none.
Result<SshKey> key_from_row(KeyRow row);

// Newest first.
Result<std::vector<SshKey>> list_keys(const db::DbPool& pool);
// NOT_FOUND "Key was not found." when there is no such row.
Result<SshKey> get_key(const db::DbPool& pool, std::string_view id);
Result<SshKey> get_key(db::Connection& connection, std::string_view id);
// Exact, case-sensitive match.
Result<std::optional<SshKey>> find_key_by_fingerprint(const db::DbPool& pool, std::string_view fingerprint);
// Stores the whole row (keychain_available is not stored) and returns it as read back.
Result<SshKey> insert_key(const db::DbPool& pool, const SshKey& key);
// The same inside a caller's transaction (insert and read-back together).
Result<SshKey> insert_key(db::Connection& connection, const SshKey& key);
Result<SshKey> rename_key(const db::DbPool& pool, std::string_view id, std::string_view name);
// Labels of the hosts naming the key with any method, ignoring ASCII case in the order.
Result<std::vector<std::string>> list_key_host_labels(const db::DbPool& pool, std::string_view key_id);
Result<std::vector<std::string>> list_key_host_labels(db::Connection& connection, std::string_view key_id);
// Fails with the CHECK conflict while a host with key authentication still names the key.
Result<void> delete_key(const db::DbPool& pool, std::string_view id);
Result<void> delete_key(db::Connection& connection, std::string_view id);

}  // namespace korvelt
