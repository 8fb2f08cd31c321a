#pragma once
// A folder of a copy's local target, held open so that everything below it is made and
// opened relative to it: the destination chosen is taken as given (a link there is the
// user's own choice), but each folder below it is made with mkdirat and opened without
// following a link, and a link or file in a folder's place is refused, so no copy
// writes outside its target. Move-only; one thread at a time.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/local_file_error.h"
#include "base/unique_fd.h"

namespace korvelt {

class TargetFolder {
 public:
  // The destination, with its parents made when missing.
  static Result<TargetFolder> destination(const std::filesystem::path& path);

  // The folder `name` in this one, made when missing; a link, file or anything else in
  // its place is refused with a sentence that names it.
  Result<TargetFolder> child(std::string_view name) const;
  // Removes the folder `name` in this one, when this copy made it and it is still empty.
  void remove_made_child(const TargetFolder& child, std::string_view name) const;

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path path_of(std::string_view name) const { return path_ / std::string(name); }

 private:
  TargetFolder(UniqueFd fd, std::filesystem::path path, bool made)
      : fd_(std::move(fd)), path_(std::move(path)), made_(made) {}

  UniqueFd fd_;
  std::filesystem::path path_;
  bool made_ = false;
};

// What a copy says when a link stands where it would write: SETUP "Could not write {path}:
// it is a link, and a copy never writes through a link.".
AppError link_in_the_way(const std::filesystem::path& path);
// The SETUP form of a failure to write a target, with that sentence for a link.
AppError target_write_error(std::string_view context, const LocalFileError& error);

}  // namespace korvelt
