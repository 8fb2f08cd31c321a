#pragma once
// Why a local file or folder operation failed: the path is not there, we may not use it,
// something else stands in its place, a link stands there (a copy never writes through
// one), the disk or quota is full, or another failure of the system. The errno and the
// path travel with it for the sentence. Callers decide on the kind, never on the number
// or the text. Plain data, and its one conversion to what the user sees.

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/app_error.h"

namespace korvelt {

struct LocalFileError {
  enum class Kind { kMissing, kRefused, kInTheWay, kLink, kNoSpace, kSystem };
  Kind kind = Kind::kSystem;
  int error_number = 0;
  std::filesystem::path path;

  static LocalFileError from_errno(int error_number, std::filesystem::path path);
};

template <typename T>
using LocalFileResult = std::expected<T, LocalFileError>;

// SETUP "{context}: {description} (os error {n})".
AppError local_file_app_error(std::string_view context, const LocalFileError& error);

}  // namespace korvelt
