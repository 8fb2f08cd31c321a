/*
 * Turns a catalog id into an installed toolkit: the catalog is read from the resources, the
 * entry's source is resolved to a bundled folder, the toolkit installer runs on that folder, and
 * the install is recorded. Each step needs the result of the one before, and the first failure
 * ends the chain with its error.
 */
#include "services/marketplace/marketplace_service.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/text.h"
#include "base/whole_file.h"
#include "records/marketplace_record_json.h"
#include "services/resources/resource_dir.h"
#include "services/toolkits/toolkit_installer.h"
#include "storage/repositories/marketplace_installs_repository.h"

namespace korvelt {

namespace {

constexpr std::string_view kBundledPrefix = "bundled:";

bool is_one_path_component(std::string_view name) {
  // Any ".." is refused, so "a..b" fails as well as "..". The length 3 is given because the NUL
  // would otherwise end the character set early.
  return !name.empty() && name != "." && name.find("..") == std::string_view::npos &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<MarketplaceCatalog> load_marketplace_catalog(const std::filesystem::path& resources) {
  const auto text = read_whole_file(marketplace_catalog_path(resources));
  if (!text) return fail(AppError::setup("Bundled marketplace catalog.json is missing from the install."));
  auto catalog = read_marketplace_catalog(*text);
  if (!catalog) return fail(AppError::validation("Marketplace catalog.json is invalid."));
  return std::move(*catalog);
}

Result<std::filesystem::path> resolve_bundled_toolkit_source(const std::filesystem::path& resources,
                                                            std::string_view source) {
  const std::string trimmed = trim_text(source);
  if (!trimmed.starts_with(kBundledPrefix)) {
    return fail(AppError::validation("Only bundled toolkit sources are supported."));
  }
  // "bundled:notes" gives "notes". Only the ends of the whole source were trimmed, so a space
  // right after the colon stays in the name.
  const std::string name = trimmed.substr(kBundledPrefix.size());
  if (!is_one_path_component(name)) return fail(AppError::validation("Invalid bundled toolkit source."));
  // Joined only after the check: an absolute name would replace the base folder, and ".." would
  // climb out of it.
  auto folder = bundled_toolkits_dir(resources) / name;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return fail(AppError::validation("Bundled toolkit '" + name + "' was not found."));
  }
  return folder;
}

Result<InstalledToolkit> install_marketplace_entry(const db::DbPool& pool, const std::filesystem::path& resources,
                                                   std::string_view catalog_id) {
  auto catalog = load_marketplace_catalog(resources);
  if (!catalog) return fail(std::move(catalog.error()));
  // The id is compared exactly. `entry` points into `catalog`, which therefore has to live until
  // the install is recorded.
  const auto entry = std::ranges::find(catalog->toolkits, catalog_id, &MarketplaceCatalogEntry::id);
  if (entry == catalog->toolkits.end()) return fail(AppError::not_found("Marketplace catalog entry"));
  auto folder = resolve_bundled_toolkit_source(resources, entry->source);
  if (!folder) return fail(std::move(folder.error()));
  const std::string folder_text = folder->string();
  auto toolkit = install_toolkit_from_dir(pool, folder_text);
  if (!toolkit) return toolkit;
  // Comes after the install because the record needs the new toolkit's id.
  auto recorded = record_marketplace_install(pool, entry->id, folder_text, toolkit->id);
  if (!recorded) return fail(std::move(recorded.error()));
  return toolkit;
}

}  // namespace korvelt
