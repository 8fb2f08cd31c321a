/*
 * Makes and opens the local folders of a copy as a chain of descriptors, each level resolved
 * against the one above. destination starts the chain from a path, child extends it by one name,
 * and remove_made_child takes back a level that child made. The functions at the end word write
 * failures, with a sentence of their own for links.
 */
#include "services/files/target_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "services/files/file_paths.h"

namespace korvelt {

namespace fs = std::filesystem;

Result<TargetFolder> TargetFolder::destination(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return fail(local_file_app_error("Could not create the destination folder", error));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    const LocalFileError failure = LocalFileError::from_last_errno(path);
    return fail(local_file_app_error("Could not open the destination folder " + path_text(path), failure));
  }
  // Marked as not made, even if create_directories has just made it, so it never qualifies for
  // removal.
  return TargetFolder(std::move(fd), path, false);
}

Result<TargetFolder> TargetFolder::child(std::string_view name) const {
  const std::string text(name);
  const fs::path path = path_of(name);
  // Making comes first and the result is remembered; a folder that already exists is no error, as
  // the open below decides whether it can be used.
  const bool made = ::mkdirat(fd_.get(), text.c_str(), 0777) == 0;
  if (!made) {
    // Whatever stands in the way is looked at below; anything else ends here.
    const LocalFileError error = LocalFileError::from_last_errno(path);
    if (error.kind != LocalFileError::Kind::kInTheWay) {
      return fail(local_file_app_error("Could not create the folder " + path_text(path), error));
    }
  }
  // O_DIRECTORY and O_NOFOLLOW test and open in one step, so nothing can be swapped in between.
  UniqueFd fd(::openat(fd_.get(), text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid()) return TargetFolder(std::move(fd), path, made);
  // Taken before fstatat, which may overwrite errno.
  LocalFileError error = LocalFileError::from_last_errno(path);
  // A link there is refused as ELOOP or as ENOTDIR; either way it is told as a link.
  struct stat found{};
  if (::fstatat(fd_.get(), text.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode)) {
    error.kind = LocalFileError::Kind::kLink;
  }
  if (error.kind == LocalFileError::Kind::kInTheWay) {
    return fail(AppError::setup("Could not create the folder " + path_text(path) + ": something that is not a folder is "
                                "in its place."));
  }
  return fail(target_write_error("Could not open the folder " + path_text(path), error));
}

void TargetFolder::remove_made_child(const TargetFolder& child, std::string_view name) const {
  // The result is ignored: a folder that still holds copied files simply stays.
  if (child.made_) ::unlinkat(fd_.get(), std::string(name).c_str(), AT_REMOVEDIR);  // fails unless empty
}

AppError link_in_the_way(const fs::path& path) {
  return AppError::setup("Could not write " + path_text(path) + ": it is a link, and a copy never writes through a link.");
}

AppError target_write_error(std::string_view context, const LocalFileError& error) {
  if (error.kind == LocalFileError::Kind::kLink) return link_in_the_way(error.path);
  return local_file_app_error(context, error);
}

}  // namespace korvelt
