#pragma once
// Where the web process finds the page extension (src/page_extension), which hands the page
// its event batches as bytes.

#include <filesystem>
#include <string>

namespace korvelt::shell {

inline constexpr const char* kPageExtensionFile = "libkorvelt-page-extension.so";

// KORVELT_PAGE_EXTENSION_DIR when set, else installed under lib/korvelt-terminal/ beside bin/,
// else where the build put it; empty when none holds the extension.
std::string page_extension_dir(const std::filesystem::path& executable_dir);
// What the user is told when the extension is missing or does not load.
std::string page_extension_failure();

}  // namespace korvelt::shell
