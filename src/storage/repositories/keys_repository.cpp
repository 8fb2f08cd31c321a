/*
 * Runs the SQL of the keys table and turns its rows into SshKey records. A read passes through two
 * stages: decode_key_row copies the columns into a KeyRow, then key_from_row parses the algorithm
 * text and builds the record, so database failures and unreadable values surface at different
 * points. The pool and connection overloads share the same statement texts and differ in where the
 * statement runs. Inserts and renames finish by reading the row back by id, so the caller gets
 * what the table holds.
 */
#include "storage/repositories/keys_repository.h"

#include "storage/repositories/repository_common.h"
#include "storage/stored_enums.h"

namespace korvelt {

namespace {

// There is no second sort column, so keys with the same created_at come in no fixed order.
constexpr std::string_view kListKeys =
    "SELECT id, name, fingerprint, algorithm, public_key, keychain_id, created_at FROM keys ORDER BY created_at DESC";
constexpr std::string_view kGetKey =
    "SELECT id, name, fingerprint, algorithm, public_key, keychain_id, created_at FROM keys WHERE id = ?";
constexpr std::string_view kFindKeyByFingerprint =
    "SELECT id, name, fingerprint, algorithm, public_key, keychain_id, created_at FROM keys WHERE fingerprint = ?";
constexpr std::string_view kInsertKey =
    "INSERT INTO keys (id, name, fingerprint, algorithm, public_key, keychain_id, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kRenameKey = "UPDATE keys SET name = ? WHERE id = ?";
constexpr std::string_view kKeyHostLabels = "SELECT label FROM hosts WHERE key_id = ? ORDER BY label COLLATE NOCASE";
constexpr std::string_view kDeleteKey = "DELETE FROM keys WHERE id = ?";

// Gives both get_key overloads the same ending: an absent row becomes NOT_FOUND, a present one
// still has to pass key_from_row.
Result<SshKey> key_from_optional_row(std::optional<KeyRow> row) {
  if (!row) return fail(AppError::not_found("Key"));
  return key_from_row(std::move(*row));
}

}  // namespace

db::DbResult<KeyRow> decode_key_row(db::RowReader& row) {
  // The initialisers are matched to KeyRow's fields by position, and six of the seven are strings,
  // so swapping two would still compile and silently mix up columns. Columns are looked up by
  // name, so a SELECT used with this decoder must return these seven names.
  KeyRow key{row.text("id"),         row.text("name"),        row.text("fingerprint"),  row.text("algorithm"),
             row.text("public_key"), row.text("keychain_id"), row.integer("created_at")};
  return row.finish(std::move(key));
}

Result<SshKey> key_from_row(KeyRow row) {
  auto algorithm = parse_key_algorithm(row.algorithm);
  // An unknown algorithm fails the conversion before any field is moved into the result.
  if (!algorithm) return fail(std::move(algorithm.error()));
  // The closing true is a constant for the one field that has no column; nothing here looks into
  // the secret store to confirm it.
  return SshKey{std::move(row.id),
                std::move(row.name),
                std::move(row.fingerprint),
                *algorithm,
                std::move(row.public_key),
                std::move(row.keychain_id),
                row.created_at,
                true};
}

Result<std::vector<SshKey>> list_keys(const db::DbPool& pool) {
  auto rows = from_db(pool.fetch_all(kListKeys, decode_key_row));
  if (!rows) return fail(std::move(rows.error()));
  std::vector<SshKey> keys;
  keys.reserve(rows->size());
  // One row that does not convert fails the whole call; the keys gathered so far are dropped
  // rather than returned as a partial list.
  for (auto& row : *rows) {
    auto key = key_from_row(std::move(row));
    if (!key) return fail(std::move(key.error()));
    keys.push_back(std::move(*key));
  }
  return keys;
}

Result<SshKey> get_key(const db::DbPool& pool, std::string_view id) {
  auto row = from_db(pool.fetch_optional(kGetKey, decode_key_row, id));
  if (!row) return fail(std::move(row.error()));
  // Two layers are unwrapped in turn: the Result says whether the query ran, the optional inside
  // it whether a row matched.
  return key_from_optional_row(std::move(*row));
}

Result<SshKey> get_key(db::Connection& connection, std::string_view id) {
  auto row = from_db(connection.fetch_optional(kGetKey, decode_key_row, id));
  if (!row) return fail(std::move(row.error()));
  return key_from_optional_row(std::move(*row));
}

Result<std::optional<SshKey>> find_key_by_fingerprint(const db::DbPool& pool, std::string_view fingerprint) {
  auto row = from_db(pool.fetch_optional(kFindKeyByFingerprint, decode_key_row, fingerprint));
  if (!row) return fail(std::move(row.error()));
  // No match is a success holding an empty optional here, unlike get_key, so callers can tell an
  // unknown fingerprint from a failed query.
  if (!*row) return std::optional<SshKey>();
  auto key = key_from_row(std::move(**row));
  if (!key) return fail(std::move(key.error()));
  return std::optional<SshKey>(std::move(*key));
}

Result<SshKey> insert_key(const db::DbPool& pool, const SshKey& key) {
  auto inserted = from_db(pool.execute(kInsertKey, key.id, key.name, key.fingerprint, enum_name(key.algorithm),
                                       key.public_key, key.keychain_account, key.created_at));
  if (!inserted) return fail(std::move(inserted.error()));
  // The read-back is a second statement on the pool, not part of one transaction with the insert.
  return get_key(pool, key.id);
}

Result<SshKey> insert_key(db::Connection& connection, const SshKey& key) {
  auto inserted = from_db(connection.execute(kInsertKey, key.id, key.name, key.fingerprint,
                                             enum_name(key.algorithm), key.public_key, key.keychain_account,
                                             key.created_at));
  if (!inserted) return fail(std::move(inserted.error()));
  // The read-back has to use the same connection: inside an open transaction the new row is not
  // yet visible to other pooled connections.
  return get_key(connection, key.id);
}

Result<SshKey> rename_key(const db::DbPool& pool, std::string_view id, std::string_view name) {
  auto changed = from_db(pool.execute(kRenameKey, name, id));
  if (!changed) return fail(std::move(changed.error()));
  // An UPDATE that matches no row is not a database error, so the changed-row count is what
  // reveals an unknown id. The name is written as given, with no trimming or check here.
  if (auto found = require_changed(*changed, "Key"); !found) return fail(std::move(found.error()));
  return get_key(pool, id);
}

Result<std::vector<std::string>> list_key_host_labels(db::Connection& connection, std::string_view key_id) {
  return from_db(connection.fetch_all(
      kKeyHostLabels, [](db::RowReader& row) { return row.finish(row.text("label")); }, key_id));
}

Result<std::vector<std::string>> list_key_host_labels(const db::DbPool& pool, std::string_view key_id) {
  auto connection = from_db(pool.acquire());
  if (!connection) return fail(std::move(connection.error()));
  // The connection is borrowed once and kept until the query returns. The first dereference opens
  // the Result, the second reaches the connection behind the borrowed handle.
  return list_key_host_labels(**connection, key_id);
}

Result<void> delete_key(db::Connection& connection, std::string_view id) {
  auto changed = from_db(connection.execute(kDeleteKey, id));
  if (!changed) return fail(std::move(changed.error()));
  // Deleting an id that is not there succeeds in SQL with a count of 0, which is reported as a
  // missing key.
  return require_changed(*changed, "Key");
}

Result<void> delete_key(const db::DbPool& pool, std::string_view id) {
  auto changed = from_db(pool.execute(kDeleteKey, id));
  if (!changed) return fail(std::move(changed.error()));
  return require_changed(*changed, "Key");
}

}  // namespace korvelt
