#pragma once
// Reads a whole file into memory, for the small documents the program reads from disk
// (toolkit manifests, the bundled catalog), and writes one out (exported reports). Safe
// from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <expected>

namespace korvelt {

// The file's bytes, or nothing when it cannot be opened or read (missing, a folder, no
// access) or is not a plain file (a pipe, a device), also when a link leads there.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Why a write failed: `opening` when the file could not be created or truncated, else a
// write went wrong; `reason` is the system's text.
struct FileWriteFailure {
  bool opening = false;
  std::string reason;
};

// Creates or truncates the file (the folder must exist) and writes `bytes`, 8 KiB at a
// time. A failed write leaves what was written so far.
std::expected<void, FileWriteFailure> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace korvelt
