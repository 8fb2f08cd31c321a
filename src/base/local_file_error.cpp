#include "services/files/local_file_error.h"

#include <cerrno>

#include "services/files/file_paths.h"

namespace korvelt {

LocalFileError LocalFileError::from_errno(int error_number, std::filesystem::path path) {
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

AppError local_file_app_error(std::string_view context, const LocalFileError& error) {
  return io_setup_error(context, error.error_number);
}

}  // namespace korvelt
