#pragma once
// Where the program's read-only resources lie (the marketplace catalog, the bundled
// toolkits, the documentation and whatever else ships beside the executable), in this
// order:
//   1. KORVELT_RESOURCE_DIR, when set and not empty, as given;
//   2. <prefix>/share/korvelt-terminal, for an executable installed in <prefix>/bin;
//   3. the source tree's resources/ (recognised by its README.md), for an executable
//      anywhere up to three folders below the tree (build/, build/tests/);
//   4. the source tree's resources/ as the build was configured with (for a build folder
//      outside the tree), when it still holds its README.md;
//   5. otherwise the installed location of step 2, which then does not exist, so each
//      reader reports its own file as missing.
// Reads the environment and the file system on every call; safe from any thread as long
// as nobody changes the environment at the same time.

#include <filesystem>

namespace korvelt {

std::filesystem::path resource_dir();
// The folder of the running executable; empty when the system cannot say.
std::filesystem::path executable_dir();

// The layout inside it.
std::filesystem::path marketplace_catalog_path(const std::filesystem::path& resources);  // marketplace/catalog.json
std::filesystem::path bundled_toolkits_dir(const std::filesystem::path& resources);      // toolkits/, one folder each
std::filesystem::path documentation_dir(const std::filesystem::path& resources);        // docs/, Markdown pages

// The same rules from a given executable folder (and configured source resources), for tests.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable_dir);
std::filesystem::path resource_dir_for(const std::filesystem::path& executable_dir,
                                       const std::filesystem::path& source_resources);

}  // namespace korvelt
