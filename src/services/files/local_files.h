#pragma once
// This computer's side of the file commands: create one folder, delete selected items,
// copy selected items into a local folder, and the staging folder that carries a copy
// between two remote endpoints. Plain blocking file-system calls on the caller's thread.
// Symbolic links are never followed inside a copy or a delete: a link (and anything that
// is neither a file nor a folder) is skipped and counted in `skipped`; a deleted link is
// removed as a link.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/local_file_error.h"
#include "records/file_records.h"
#include "services/files/target_folder.h"
#include "services/files/transfer_limits.h"

namespace korvelt {

// `name` has passed validate_file_name. Exactly that folder, not its parents.
Result<void> create_local_folder(std::string_view path, std::string_view name);

// In order; the first failure ends the deletion.
Result<void> delete_local_items(const std::vector<TransferItem>& items);

// Items and destination are on this computer.
Result<TransferSummary> copy_local_items(const TransferRequest& request, const TransferLimits& limits);

// One file or folder (with its contents) into `folder`, under its own name.
Result<void> copy_local_tree(const std::filesystem::path& source, const TargetFolder& folder, TransferSummary& summary,
                             std::uint32_t depth, const TransferLimits& limits);

// SETUP "Could not read {path}: ..." when the path's own metadata cannot be read.
Result<std::filesystem::file_status> read_local_metadata(const std::filesystem::path& path);

// The last component of a local path, or nothing (a root, or a path ending in "..").
std::optional<std::filesystem::path> local_file_name(const std::filesystem::path& path);

// The copy form: SETUP "Could not copy {source}: ...".
AppError local_copy_error(const std::filesystem::path& source, const LocalFileError& error);

// A new private folder "korvelt-files-XXXXXX" (mode 0700) in the temporary folder,
// removed with everything in it when the value is dropped; removal failures are ignored.
class StagingFolder {
 public:
  static Result<StagingFolder> create();
  StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  ~StagingFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace korvelt
