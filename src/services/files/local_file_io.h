#pragma once
// Reading and writing one local file of a copy without following links: a source is
// opened only when it is a regular file, and a target is created in place (an existing
// link at the target is refused, never written through). A target counts as written
// only when its close succeeded. Move-only; one thread at a time.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "app/unique_fd.h"

namespace korvelt {

class LocalSourceFile {
 public:
  // 0, or the errno of the failure (ELOOP for a link).
  int open(const std::filesystem::path& path);
  // Bytes read, 0 at the end, -1 with errno set.
  long read(char* buffer, std::size_t size);
  // Device and inode of the open file.
  bool same_file_as(const std::filesystem::path& other) const;

 private:
  UniqueFd fd_;
};

class LocalTargetFile {
 public:
  // Creates or empties the file; 0, or the errno of the failure.
  int create(const std::filesystem::path& path);
  // 0, or the errno of the failure; writes everything.
  int write(std::string_view bytes);
  // 0, or the errno of a failed close: then the file is not complete.
  int finish();

 private:
  UniqueFd fd_;
};

}  // namespace korvelt
