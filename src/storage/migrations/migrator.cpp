/*
 * Compares the migrations it is given with the ledger table in the database and runs the ones not
 * yet recorded. apply_migrations reads the ledger once, refuses a database holding versions it
 * does not know, then walks the list: a recorded version has its checksum compared, a new one goes
 * through apply_one. Script and ledger row commit together, so neither is kept without the other.
 * The first error ends the walk.
 */
#include "storage/migrations/migrator.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "base/logger.h"
#include "storage/sqlite/transaction.h"

namespace korvelt {

namespace {

// An existing ledger is left as it is, so a column changed here does not reach databases that
// already have the table. The primary key admits a single row per version.
constexpr const char* kCreateLedger =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "    version INTEGER PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time INTEGER NOT NULL\n"
    ")";

struct LedgerRow {
  std::int64_t version;
  std::vector<unsigned char> checksum;
};

std::unexpected<MigrationError> failure(std::string message) {
  return std::unexpected(MigrationError{std::move(message)});
}

std::unexpected<MigrationError> failure(std::string_view what, const DbError& error) {
  return failure(std::string(what) + ": " + error.message);
}

std::expected<std::vector<LedgerRow>, MigrationError> read_ledger(db::Connection& connection) {
  if (auto created = connection.execute_script(kCreateLedger); !created) {
    return failure("the ledger could not be created", created.error());
  }
  // apply_one writes success = 1 inside the migration's own transaction, so a 0 does not come from
  // it. Such a row leaves the state of the schema in doubt, and no migration runs.
  auto half_applied =
      connection.fetch_optional("SELECT version FROM schema_migrations WHERE success = 0 ORDER BY version LIMIT 1",
                                [](db::RowReader& row) { return row.finish(row.integer("version")); });
  if (!half_applied) return failure("the ledger could not be read", half_applied.error());
  if (*half_applied) return failure("migration " + std::to_string(**half_applied) + " was left half applied");
  auto rows =
      connection.fetch_all("SELECT version, checksum FROM schema_migrations ORDER BY version", [](db::RowReader& row) {
        LedgerRow ledger{row.integer("version"), row.blob("checksum")};
        return row.finish(std::move(ledger));
      });
  if (!rows) return failure("the ledger could not be read", rows.error());
  return std::move(*rows);
}

std::expected<void, MigrationError> apply_one(db::Connection& connection, const Migration& migration) {
  const auto started = std::chrono::steady_clock::now();
  const std::string label = "migration " + std::to_string(migration.version);
  // A return before the commit drops the script's changes together with the ledger row.
  auto transaction = db::Transaction::begin_on(connection);
  if (!transaction) return failure(label + " could not begin", transaction.error());
  if (auto ran = connection.execute_script(std::string(migration.sql)); !ran) return failure(label, ran.error());
  const auto checksum = migration_checksum(migration.sql);
  // The -1 holds the place of the time, which is measured after the commit so that it includes it.
  auto recorded = connection.execute(
      "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
      "VALUES (?, ?, 1, ?, -1)",
      migration.version, migration.description, std::span<const unsigned char>(checksum));
  if (!recorded) return failure(label + " could not be recorded", recorded.error());
  if (auto committed = transaction->commit(); !committed)
    return failure(label + " could not commit", committed.error());
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  // The migration is already committed here. If this update fails the run stops, but the row stays
  // with -1 and the next start treats the migration as applied.
  auto timed = connection.execute("UPDATE schema_migrations SET execution_time = ? WHERE version = ?",
                                  static_cast<std::int64_t>(elapsed.count()), migration.version);
  if (!timed) return failure(label + " could not record its time", timed.error());
  return {};
}

}  // namespace

MigrationChecksum migration_checksum(std::string_view sql) {
  // SHA-384 yields 48 bytes, the exact size of the array.
  MigrationChecksum digest{};
  unsigned int size = 0;
  EVP_Digest(sql.data(), sql.size(), digest.data(), &size, EVP_sha384(), nullptr);
  return digest;
}

std::expected<void, MigrationError> apply_migrations(db::Connection& connection,
                                                     std::span<const Migration> migrations) {
  auto ledger = read_ledger(connection);
  if (!ledger) return std::unexpected(std::move(ledger.error()));
  auto embedded = [&](std::int64_t version) -> const Migration* {
    auto it = std::find_if(migrations.begin(), migrations.end(),
                           [version](const Migration& m) { return m.version == version; });
    return it == migrations.end() ? nullptr : &*it;
  };
  // Checked before any migration is applied: with versions 1 to 4 in the ledger and 1 to 3 in the
  // list, version 4 ends the run with the schema unchanged.
  for (const LedgerRow& row : *ledger) {
    if (embedded(row.version) == nullptr) {
      return failure("migration " + std::to_string(row.version) + " was applied but is not part of this build");
    }
  }
  // With 1 and 2 recorded and 1, 2, 3 in the list, the first two are compared and 3 is run.
  // Nothing sorts the list here, so its order is the order of application.
  for (const Migration& migration : migrations) {
    auto recorded = std::find_if(ledger->begin(), ledger->end(),
                                 [&](const LedgerRow& row) { return row.version == migration.version; });
    if (recorded == ledger->end()) {
      if (auto applied = apply_one(connection, migration); !applied) return applied;
      continue;
    }
    const auto checksum = migration_checksum(migration.sql);
    // A stored blob of another length also counts as changed, since equal compares sizes too.
    if (!std::ranges::equal(recorded->checksum, checksum)) {
      return failure("migration " + std::to_string(migration.version) + " was changed after it was applied");
    }
  }
  return {};
}

AppError map_migration_error(const MigrationError&) {
  log::error(log::target::kError, "database migration failed");
  return AppError::setup("Korvelt Terminal could not prepare its local database.");
}

}  // namespace korvelt
