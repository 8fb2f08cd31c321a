/*
 * Stores and looks up the host keys seen for an address. Recording first searches for the exact
 * address, algorithm and fingerprint, then either moves last_seen_at forward to the given time or
 * inserts a new row. Since the fingerprint is part of the search, a different key for a known
 * address is added beside the old row and does not replace it.
 */
#include "storage/repositories/known_hosts_repository.h"

#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kFindByAddress =
    "SELECT id, address, algorithm, fingerprint, key_type, first_seen_at, last_seen_at FROM known_hosts "
    "WHERE address = ?";
// key_type is selected but not matched on, so a differing key_type alone does not lead to a new
// row.
constexpr std::string_view kFindExact =
    "SELECT id, address, algorithm, fingerprint, key_type, first_seen_at, last_seen_at FROM known_hosts "
    "WHERE address = ? AND algorithm = ? AND fingerprint = ?";
constexpr std::string_view kRefresh = "UPDATE known_hosts SET last_seen_at = ? WHERE id = ?";
constexpr std::string_view kInsert =
    "INSERT INTO known_hosts (id, address, algorithm, fingerprint, key_type, first_seen_at, last_seen_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kList =
    "SELECT id, address, algorithm, fingerprint, key_type, first_seen_at, last_seen_at FROM known_hosts "
    "ORDER BY last_seen_at DESC";
constexpr std::string_view kRemove = "DELETE FROM known_hosts WHERE id = ?";

}  // namespace

db::DbResult<KnownHost> decode_known_host_row(db::RowReader& row) {
  KnownHost known{
      row.text("id"),       row.text("address"),          row.text("algorithm"),      row.text("fingerprint"),
      row.text("key_type"), row.integer("first_seen_at"), row.integer("last_seen_at")};
  return row.finish(std::move(known));
}

Result<std::vector<KnownHost>> find_known_hosts_by_address(const db::DbPool& pool, std::string_view address) {
  // An address with no rows gives an empty list, not an error.
  return from_db(pool.fetch_all(kFindByAddress, decode_known_host_row, address));
}

Result<KnownHost> known_hosts_check_and_record(const db::DbPool& pool, const KnownHostEntry& entry) {
  auto stored = from_db(
      pool.fetch_optional(kFindExact, decode_known_host_row, entry.address, entry.algorithm, entry.fingerprint));
  if (!stored) return fail(std::move(stored.error()));
  // On a match the stored row keeps its id, key_type and first_seen_at; the entry's id goes
  // unused. A row with times 100 and 100, checked at 250, becomes 100 and 250.
  if (*stored) {
    KnownHost known = std::move(**stored);
    if (auto refreshed = from_db(pool.execute(kRefresh, entry.seen_at, known.id)); !refreshed) {
      return fail(std::move(refreshed.error()));
    }
    known.last_seen_at = entry.seen_at;
    return known;
  }
  // seen_at is bound twice because a new row is first and last seen at the same moment: a first
  // check at 250 stores 250 and 250.
  auto inserted = from_db(pool.execute(kInsert, entry.id, entry.address, entry.algorithm, entry.fingerprint,
                                       entry.key_type, entry.seen_at, entry.seen_at));
  if (!inserted) return fail(std::move(inserted.error()));
  // Built from the values just written, so no further query is made.
  return KnownHost{entry.id,       entry.address, entry.algorithm, entry.fingerprint,
                   entry.key_type, entry.seen_at, entry.seen_at};
}

Result<std::vector<KnownHost>> list_known_hosts(const db::DbPool& pool) {
  return from_db(pool.fetch_all(kList, decode_known_host_row));
}

Result<void> remove_known_host(const db::DbPool& pool, std::string_view id) {
  // This form of require_changed takes the whole Result, so a database failure and a count of 0
  // are both handled in one step.
  return require_changed(from_db(pool.execute(kRemove, id)), "Known host");
}

}  // namespace korvelt
