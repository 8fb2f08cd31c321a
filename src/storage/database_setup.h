#pragma once
// Start-up of the local store: the application-data folder, the file korvelt.db, the
// pool and the schema. Runs once, on the main thread, before any service is registered.

#include <filesystem>
#include <span>

#include "base/app_error.h"
#include "storage/app_state.h"
#include "storage/migrations/embedded_migrations.h"
#include "storage/store_check.h"

namespace korvelt {

inline constexpr const char* kDatabaseFileName = "korvelt.db";

// The folder resolved from the environment, then open_database on it.
Result<AppState> init_database();

// Creates `folder` when missing, checks `folder`/korvelt.db within `check_limit` (a store
// that cannot be used fails with SETUP naming it, untouched), opens it with the pool and
// applies `migrations`. A failure after the pool opened closes it before returning.
Result<AppState> open_database(const std::filesystem::path& folder,
                               std::span<const Migration> migrations = embedded_migrations(),
                               db::PoolOptions options = {},
                               std::chrono::milliseconds check_limit = kStoreCheckLimit);

}  // namespace korvelt
