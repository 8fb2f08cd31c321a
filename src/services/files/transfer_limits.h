#pragma once
// The bounds of one copy or delete: how deep below a selected item it goes, how many
// files one transfer may copy, how many entries a remote folder may hold, the size of
// the copy buffer, and how far a file may grow while it is copied. Plain data; tests inject smaller numbers.

#include <cstddef>
#include <cstdint>

namespace korvelt {

struct TransferLimits {
  std::uint32_t max_depth = 32;
  std::uint32_t max_files = 20000;
  std::size_t listing_limit = 5000;
  std::size_t buffer_size = 131072;
  // How far a downloaded file may run past its listed size (a log that grows while it is
  // copied) before the copy fails: a file without end never fills the disk.
  std::uint64_t growth_allowance = std::uint64_t{1} << 30;
};

inline constexpr const char* kNestedTooDeeplyToCopy = "That folder is nested too deeply to copy.";
inline constexpr const char* kNestedTooDeeplyToDelete = "That folder is nested too deeply to delete.";
inline constexpr const char* kTooManyFiles = "That transfer has too many files.";

}  // namespace korvelt
