#pragma once
// The marketplace: the catalog document bundled with the program, one installable
// toolkit of it, and one recorded installation. Plain data; the catalog is read afresh
// by each command that needs it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvelt {

struct MarketplaceCatalogEntry {
  std::string id;
  std::string name;
  std::string description;
  std::string author;
  std::string version;
  std::string source;  // "bundled:" and a toolkit folder name
  std::vector<std::string> tags;
};

struct MarketplaceCatalog {
  std::uint32_t version = 0;
  std::string updated_at;
  std::vector<MarketplaceCatalogEntry> toolkits;
};

struct MarketplaceInstall {
  std::string id;
  std::string catalog_id;
  std::string source_path;
  std::optional<std::string> installed_toolkit_id;
  std::int64_t installed_at = 0;
};

}  // namespace korvelt
