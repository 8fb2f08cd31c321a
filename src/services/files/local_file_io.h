#pragma once
// Reading and writing one local file of a copy without following links: a source is
// opened only when it is a regular file; a target is written under a temporary name
// beside it and put in its place only when complete, so a copy that fails or is given
// up leaves what was there before (an existing link or folder at the target is refused,
// never written through). One thread at a time.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/unique_fd.h"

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
  LocalTargetFile() = default;
  LocalTargetFile(const LocalTargetFile&) = delete;
  LocalTargetFile& operator=(const LocalTargetFile&) = delete;
  // Unless finished, the temporary file goes and the target stays as it was.
  ~LocalTargetFile();

  // Starts the file that will replace `path`; 0, or the errno of the failure.
  int create(const std::filesystem::path& path);
  // 0, or the errno of the failure; writes everything.
  int write(std::string_view bytes);
  // Closes the file and puts it in the target's place; 0, or the errno of the failure:
  // then the target is as it was.
  int finish();

 private:
  void discard();

  UniqueFd fd_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

}  // namespace korvelt
