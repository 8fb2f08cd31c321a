#pragma once
// Why a local file or folder operation failed: the path is not there, we may not use it,
// something else stands in its place, a link stands there (a copy never writes through
// one), the disk or quota is full, or another failure of the system. The errno and the
// path travel with it for the sentence. Callers decide on the kind, never on the number
// or the text. Plain data, and its one conversion to what the user sees.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/app_error.h"

namespace korvelt {

struct LocalFileError {
  enum class Kind { kMissing, kRefused, kInTheWay, kLink, kNoSpace, kSystem };
  Kind kind = Kind::kSystem;
  int error_number = 0;
  std::filesystem::path path;

  static LocalFileError from_errno(int error_number, std::filesystem::path path);
  // What the call that just failed left in errno, read before anything can change it.
  static LocalFileError from_last_errno(const std::filesystem::path& path);

  // The system's own words for it ("No such file or directory").
  std::string description() const;
};

template <typename T>
using LocalFileResult = std::expected<T, LocalFileError>;

// SETUP "{context}: {description} (os error {n})".
AppError local_file_app_error(std::string_view context, const LocalFileError& error);
// The same for a failure of a std::filesystem call; one that carries no errno gives
// SETUP "{context}: {its message}".
AppError local_file_app_error(std::string_view context, const std::error_code& error);

}  // namespace korvelt
