/*
 * Sorts errno values into kinds that callers can act on, and words them as SETUP errors. An error
 * code that holds an errno value takes the same route as a LocalFileError, so both read alike;
 * other categories keep their own message.
 */
#include "base/local_file_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace korvelt {

LocalFileError LocalFileError::from_errno(int error_number, std::filesystem::path path) {
  // Starts as kSystem, which stays for numbers the switch does not name.
  LocalFileError error{Kind::kSystem, error_number, std::move(path)};
  switch (error_number) {
    case ENOENT: error.kind = Kind::kMissing; break;
    case EACCES:
    case EPERM:
    case EROFS: error.kind = Kind::kRefused; break;
    case EEXIST:
    case ENOTDIR:
    case EISDIR:
    case ENOTEMPTY: error.kind = Kind::kInTheWay; break;
    case ELOOP: error.kind = Kind::kLink; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: error.kind = Kind::kNoSpace; break;
    default: break;
  }
  return error;
}

LocalFileError LocalFileError::from_last_errno(const std::filesystem::path& path) {
  // Saved before the path is copied for the call below, as that copy may allocate and change
  // errno.
  const int error_number = errno;
  return from_errno(error_number, path);
}

std::string LocalFileError::description() const { return std::strerror(error_number); }

AppError local_file_app_error(std::string_view context, const LocalFileError& error) {
  return AppError::setup(std::string(context) + ": " + error.description() + " (os error " +
                         std::to_string(error.error_number) + ")");
}

AppError local_file_app_error(std::string_view context, const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    // The path stays empty because the sentence does not use it.
    return local_file_app_error(context, LocalFileError::from_errno(error.value(), {}));
  }
  return AppError::setup(std::string(context) + ": " + error.message());
}

}  // namespace korvelt
