#include "services/resources/resource_dir.h"

#include <cstdlib>
#include <system_error>

#include "base/build_config.h"

namespace korvelt {

namespace {

constexpr int kSourceTreeLevels = 3;

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool is_source_tree_resources(const std::filesystem::path& path) {
  std::error_code error;
  return is_folder(path) && std::filesystem::is_regular_file(path / "README.md", error);
}

}  // namespace

std::filesystem::path executable_dir() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path();
}

std::filesystem::path resource_dir_for(const std::filesystem::path& executable_dir) {
  return resource_dir_for(executable_dir, build::kSourceResourceDir);
}

std::filesystem::path resource_dir_for(const std::filesystem::path& executable_dir,
                                       const std::filesystem::path& source_resources) {
  const auto installed = executable_dir.parent_path() / "share" / "korvelt-terminal";
  if (is_folder(installed)) return installed;
  auto folder = executable_dir;
  for (int level = 0; level <= kSourceTreeLevels && !folder.empty(); ++level) {
    if (is_source_tree_resources(folder / "resources")) return folder / "resources";
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  if (is_source_tree_resources(source_resources)) return source_resources;
  return installed;
}

std::filesystem::path resource_dir() {
  if (const char* overridden = std::getenv("KORVELT_RESOURCE_DIR"); overridden != nullptr && *overridden != '\0') {
    return std::filesystem::path(overridden);
  }
  return resource_dir_for(executable_dir());
}

std::filesystem::path marketplace_catalog_path(const std::filesystem::path& resources) {
  return resources / "marketplace" / "catalog.json";
}

std::filesystem::path bundled_toolkits_dir(const std::filesystem::path& resources) { return resources / "toolkits"; }

std::filesystem::path documentation_dir(const std::filesystem::path& resources) { return resources / "docs"; }

}  // namespace korvelt
