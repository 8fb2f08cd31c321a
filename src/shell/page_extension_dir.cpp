/*
 * Tests candidate folders in order, returning the first that holds the extension library, and
 * words the message for when it cannot be used.
 */
#include "page_extension_dir.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/build_config.h"

namespace korvelt::shell {

std::string page_extension_dir(const std::filesystem::path& executable_dir) {
  // An executable in /opt/app/bin gives /opt/app/lib/korvelt-terminal/web-extensions.
  const std::filesystem::path installed = executable_dir.parent_path() / "lib" / "korvelt-terminal" / "web-extensions";
  std::vector<std::filesystem::path> folders = {installed, build::kPageExtensionDir};
  if (const char* chosen = std::getenv("KORVELT_PAGE_EXTENSION_DIR"); chosen != nullptr && *chosen != '\0') {
    // Replaces both default folders instead of going before them: a wrong value gives an empty
    // result, with no fallback.
    folders = {chosen};
  }
  for (const auto& folder : folders) {
    // With an error_code, a folder that cannot be examined counts as lacking the file instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / kPageExtensionFile, error)) return folder.string();
  }
  return {};
}

std::string page_extension_failure() {
  return std::string("Korvelt Terminal cannot show terminals: its page extension (") + kPageExtensionFile +
         ") is missing or does not load. Install the program again.";
}

}  // namespace korvelt::shell
