#pragma once
// Brings a database up to the schema of this build: applies the migrations it lacks in
// version order, each in its own transaction, and keeps the ledger of applied versions
// with the SHA-384 checksum of each text. Runs once at start-up, on the main thread,
// before anything else uses the database.

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "storage/migrations/embedded_migrations.h"
#include "storage/sqlite/connection.h"

namespace korvelt {

// Why the schema could not be brought up to date; the detail never reaches the log.
struct MigrationError {
  std::string message;
};

using MigrationChecksum = std::array<unsigned char, 48>;

inline constexpr std::string_view kMigrationLedgerTable = "schema_migrations";

MigrationChecksum migration_checksum(std::string_view sql);

// Refuses a ledger with a half-applied migration, a version this build does not have, or a
// changed checksum; a failing migration is rolled back alone, earlier ones stay applied.
std::expected<void, MigrationError> apply_migrations(db::Connection& connection, std::span<const Migration> migrations);

// Logs "database migration failed" and gives the SETUP sentence.
AppError map_migration_error(const MigrationError& error);

}  // namespace korvelt
