#pragma once
// Reads a whole file into memory, for the small documents the program reads from disk
// (toolkit manifests, the bundled catalog). Safe from any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace korvelt {

// The file's bytes, or nothing when it cannot be opened or read (missing, a folder, no
// access).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace korvelt
