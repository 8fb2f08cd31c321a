#include "page_extension_dir.h"

#include <system_error>

#include "base/build_config.h"

namespace korvelt::shell {

std::string page_extension_dir(const std::filesystem::path& executable_dir) {
  const std::filesystem::path installed = executable_dir.parent_path() / "lib" / "korvelt-terminal" / "web-extensions";
  for (const auto& folder : {installed, std::filesystem::path(build::kPageExtensionDir)}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / kPageExtensionFile, error)) return folder.string();
  }
  return {};
}

}  // namespace korvelt::shell
