/*
 * Appends marketplace install records and lists them by install time. The writer makes the id and
 * timestamp itself, stores the row and returns the record it built in memory, without reading it
 * back.
 */
#include "storage/repositories/marketplace_installs_repository.h"

#include "base/clock.h"
#include "storage/repositories/repository_common.h"

namespace korvelt {

namespace {

constexpr std::string_view kListInstalls =
    "SELECT id, catalog_id, source_path, installed_toolkit_id, installed_at\n"
    "         FROM marketplace_installs ORDER BY installed_at DESC";
constexpr std::string_view kInsertInstall =
    "INSERT INTO marketplace_installs (id, catalog_id, source_path, installed_toolkit_id, installed_at)\n"
    "         VALUES (?, ?, ?, ?, ?)";

db::DbResult<MarketplaceInstall> decode_install_row(db::RowReader& row) {
  // installed_toolkit_id is read as optional because the column may hold NULL, although the writer
  // below stores a text in it each time.
  MarketplaceInstall install{row.text("id"), row.text("catalog_id"), row.text("source_path"),
                             row.optional_text("installed_toolkit_id"), row.integer("installed_at")};
  return row.finish(std::move(install));
}

}  // namespace

Result<std::vector<MarketplaceInstall>> list_marketplace_installs(const db::DbPool& pool) {
  return from_db(pool.fetch_all(kListInstalls, decode_install_row));
}

Result<MarketplaceInstall> record_marketplace_install(const db::DbPool& pool, std::string_view catalog_id,
                                                      std::string_view source_path,
                                                      std::string_view installed_toolkit_id) {
  // The clock is read before the insert, so a clock failure leaves the table untouched.
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // No earlier row with the same catalog_id is looked up; a repeated install gets its own id and
  // row. An empty toolkit id is stored as an empty text, not as NULL.
  MarketplaceInstall install{"mkt-" + new_uuid(), std::string(catalog_id), std::string(source_path),
                             std::string(installed_toolkit_id), *now};
  auto inserted = from_db(pool.execute(kInsertInstall, install.id, install.catalog_id, install.source_path,
                                       install.installed_toolkit_id, install.installed_at));
  if (!inserted) return fail(std::move(inserted.error()));
  return install;
}

}  // namespace korvelt
