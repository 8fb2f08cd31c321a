#pragma once
// The trusted server host keys: one row per address, algorithm and fingerprint, with the
// times it was first and last seen. Decides nothing about trust; the host-key checks
// compare and decide. Safe from any thread; each call borrows pooled connections.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// A key to record: `id` is a new UUID made by the caller, `seen_at` the time of the check.
struct KnownHostEntry {
  std::string id;
  std::string address;
  std::string algorithm;
  std::string fingerprint;
  std::string key_type;
  std::int64_t seen_at = 0;
};

db::DbResult<KnownHost> decode_known_host_row(db::RowReader& row);

// Every row of the address (exact text), in no fixed order.
Result<std::vector<KnownHost>> find_known_hosts_by_address(const db::DbPool& pool, std::string_view address);
// Refreshes last_seen_at of the matching row, or inserts the entry; returns the row as it
// now stands. Two checks racing on a new key: the second insert is a unique CONFLICT.
Result<KnownHost> known_hosts_check_and_record(const db::DbPool& pool, const KnownHostEntry& entry);
// Most recently seen first.
Result<std::vector<KnownHost>> list_known_hosts(const db::DbPool& pool);
// NOT_FOUND "Known host was not found." when there is no such row.
Result<void> remove_known_host(const db::DbPool& pool, std::string_view id);

}  // namespace korvelt
