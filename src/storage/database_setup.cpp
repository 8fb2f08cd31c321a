#include "storage/database_setup.h"

#include "base/logger.h"
#include "storage/data_directory.h"
#include "storage/log_targets.h"
#include "storage/migrations/migrator.h"

namespace korvelt {

Result<AppState> init_database() {
  auto folder = resolve_app_data_dir();
  if (!folder) return fail(std::move(folder.error()));
  return open_database(*folder);
}

Result<AppState> open_database(const std::filesystem::path& folder, std::span<const Migration> migrations,
                               db::PoolOptions options, std::chrono::milliseconds check_limit) {
  if (auto created = ensure_app_data_dir(folder); !created) return fail(std::move(created.error()));
  db::ConnectionSettings settings;
  settings.path = folder / kDatabaseFileName;
  // Before anything opens it for writing: a store that cannot be used is named to the
  // user and left exactly as it is.
  if (auto usable = check_store_before_opening(folder, settings.path, check_limit); !usable) {
    return fail(std::move(usable.error()));
  }
  // SQLite gives its journal files the database file's mode, so a private database keeps
  // them private too; companions left by an older run are tightened as well.
  make_private_file(settings.path, true);
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    make_private_file(settings.path.string() + companion, false);
  }
  auto pool = db::DbPool::open(std::move(settings), options);
  if (!pool) return fail(map_database_error(pool.error()));
  {
    auto connection = pool->acquire();
    if (!connection) {
      pool->close();
      return fail(map_database_error(connection.error()));
    }
    if (auto migrated = apply_migrations(**connection, migrations); !migrated) {
      pool->close();  // the lease is closed, not kept, when it comes back
      return fail(map_migration_error(migrated.error()));
    }
  }
  // The rewrite of rsync deploy profiles to sftp works around a Windows-only limitation;
  // rsync is a supported strategy here, so it does not run at start-up.
  log::info(log::target::kStorage, "local database initialized");
  return AppState{std::move(*pool)};
}

}  // namespace korvelt
