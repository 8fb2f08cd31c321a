#pragma once
// The bounds of one copy or delete: how deep below a selected item it goes, how many
// files one transfer may copy, how many entries a remote folder may hold, and the size
// of the copy buffer. Plain data; tests inject smaller numbers.

#include <cstddef>
#include <cstdint>

namespace korvelt {

struct TransferLimits {
  std::uint32_t max_depth = 32;
  std::uint32_t max_files = 20000;
  std::size_t listing_limit = 5000;
  std::size_t buffer_size = 131072;
};

inline constexpr const char* kNestedTooDeeplyToCopy = "That folder is nested too deeply to copy.";
inline constexpr const char* kNestedTooDeeplyToDelete = "That folder is nested too deeply to delete.";
inline constexpr const char* kTooManyFiles = "That transfer has too many files.";

}  // namespace korvelt
