#pragma once
// A fresh folder under the system's temporary folder for one test. Names made from the
// process id are reused once ids wrap, and meet what an ended run left behind.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvelt::testing_support {

inline std::filesystem::path make_temp_dir(std::string_view name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("korvelt-" + std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

}  // namespace korvelt::testing_support
