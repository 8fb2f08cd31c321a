#pragma once
// Where the web process finds the page extension (src/page_extension), which hands the page
// its event batches as bytes.

#include <filesystem>
#include <string>

namespace korvelt::shell {

inline constexpr const char* kPageExtensionFile = "libkorvelt-page-extension.so";

// Installed under lib/korvelt-terminal/ beside bin/, else where the build put it; empty when
// neither holds the extension.
std::string page_extension_dir(const std::filesystem::path& executable_dir);

}  // namespace korvelt::shell
