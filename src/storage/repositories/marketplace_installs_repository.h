#pragma once
// Recorded marketplace installations (table marketplace_installs): one row per successful
// install, never updated or deleted, so a later unload leaves the record. Safe from any
// thread; each call borrows a pooled connection.

#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/marketplace_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// Newest first.
Result<std::vector<MarketplaceInstall>> list_marketplace_installs(const db::DbPool& pool);

// Adds the row "mkt-" + a new UUID for an install of `catalog_id` from `source_path`.
Result<MarketplaceInstall> record_marketplace_install(const db::DbPool& pool, std::string_view catalog_id,
                                                      std::string_view source_path,
                                                      std::string_view installed_toolkit_id);

}  // namespace korvelt
