#pragma once
// The marketplace: the catalog of toolkits that ships in the program's resources, and
// installing one of its entries through the ordinary toolkit installer. Nothing is
// downloaded; a source is "bundled:" and one folder name under the bundled toolkits.
// Reads the catalog afresh on every call; safe from any thread.

#include <filesystem>
#include <string_view>

#include "base/app_error.h"
#include "records/marketplace_records.h"
#include "records/toolkit_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// SETUP "Bundled marketplace catalog.json is missing from the install." when the file
// cannot be read; VALIDATION "Marketplace catalog.json is invalid." when it does not read.
Result<MarketplaceCatalog> load_marketplace_catalog(const std::filesystem::path& resources);

// The folder of a "bundled:NAME" source (trimmed). The name must be one path component:
// not empty, not "." and without "..", slashes, backslashes or NUL.
Result<std::filesystem::path> resolve_bundled_toolkit_source(const std::filesystem::path& resources,
                                                            std::string_view source);

// Installs the first entry whose id equals `catalog_id` and records the install. A failed
// toolkit install records nothing.
Result<InstalledToolkit> install_marketplace_entry(const db::DbPool& pool, const std::filesystem::path& resources,
                                                   std::string_view catalog_id);

}  // namespace korvelt
