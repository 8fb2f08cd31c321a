#pragma once
// Reading and writing one local file of a copy without following links: a source is
// opened only when it is a regular file; a target is written to a temporary file beside
// it (unnamed where the file system allows, so a crash leaves nothing; only its owner may
// read it) and put in its place only when complete (and synced, over a file), so a copy that fails or is
// given up leaves what was there before (an existing link or folder at the target is
// refused, never written through). A new name gets its unnamed file linked in once
// complete, which fails on a name taken meanwhile, so nothing is replaced that was not
// looked at. A file replaced keeps its mode and, where allowed, its
// owner; a hard-linked one is filled in place once complete; one in a folder we may not
// write is written in place. One thread at a time.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/local_file_error.h"
#include "base/unique_fd.h"

namespace korvelt {

class LocalSourceFile {
 public:
  // Plain files only: a link is kLink, a folder kInTheWay.
  LocalFileResult<void> open(const std::filesystem::path& path);
  // Bytes read, 0 at the end.
  LocalFileResult<std::size_t> read(char* buffer, std::size_t size);
  // What the open file is (valid once opened).
  const struct stat& info() const { return info_; }

 private:
  int open_plain(const std::filesystem::path& path);

  UniqueFd fd_;
  struct stat info_{};
  std::filesystem::path path_;
};

struct TargetFileOptions {
  bool unnamed = true;  // false: always a named temporary, as where unnamed ones fail
  // A named temporary of an earlier run untouched this long, and unlocked, is removed.
  std::chrono::seconds stale_after{std::chrono::minutes(1)};
};

class LocalTargetFile {
 public:
  explicit LocalTargetFile(TargetFileOptions options = {}) : options_(options) {}
  LocalTargetFile(const LocalTargetFile&) = delete;
  LocalTargetFile& operator=(const LocalTargetFile&) = delete;
  // Unless finished, the temporary file goes and the target stays as it was.
  ~LocalTargetFile();

  // Starts the file that will replace `path`. A link there is kLink, a folder kInTheWay.
  LocalFileResult<void> create(const std::filesystem::path& path);
  // The same for `name` in the open folder `folder` (whose path is `folder_path`), so
  // nothing on the way to it can be swapped for a link meanwhile. EEXIST when `name` is
  // the file `source` (writing a file onto itself would empty it before it is read).
  LocalFileResult<void> create_in(int folder, const std::filesystem::path& folder_path, const std::string& name,
                                  const struct stat* source = nullptr);
  // Writes everything.
  LocalFileResult<void> write(std::string_view bytes);
  // Puts the file in the target's place; on failure the target is as it was (unless it
  // was being written in place).
  LocalFileResult<void> finish();

 private:
  // kNew: an unnamed file for a name that held nothing, linked in at that name.
  enum class Way { kNew, kReplace, kFillIn, kInPlace };

  int start_in(int folder, const std::filesystem::path& folder_path, const std::string& name,
               const struct stat* source);
  int put_finished();
  LocalFileResult<void> outcome(int error) const;
  void discard();
  int open_temporary();
  int link_in(const std::string& name);
  int lock_temporary();
  int take_over_attributes();
  int put_in_place();
  int rename_temporary();
  int fill_in();

  TargetFileOptions options_;
  UniqueFd fd_;
  Way way_ = Way::kReplace;
  UniqueFd folder_;
  std::filesystem::path path_;  // the target's path, for failures
  std::string target_;          // the name in `folder_`
  std::string temporary_;       // the name in `folder_`; empty for an unnamed one
  bool marked_ = false;         // carries the temporaries' mark
  std::optional<struct stat> previous_;
};

}  // namespace korvelt
