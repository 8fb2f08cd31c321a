#include "services/files/remote_tree_download.h"

#include "services/files/file_paths.h"

namespace korvelt {

namespace fs = std::filesystem;

Result<void> RemoteTreeDownload::copy(const std::string& remote, const fs::path& local, const std::string& kind) {
  FileEntry item;
  item.path = remote;
  item.kind = kind;
  return take(item, local, 0, false);
}

Result<void> RemoteTreeDownload::take(const FileEntry& item, const fs::path& local, std::uint32_t depth, bool listed) {
  if (depth > limits_.max_depth) return fail(AppError::validation(kNestedTooDeeplyToCopy));
  if (summary.files >= limits_.max_files) return fail(AppError::validation(kTooManyFiles));
  auto found = source_.examine(item, listed);
  if (!found) return fail(std::move(found.error()));
  switch (found->kind) {
    case RemoteItem::Kind::kSkipped:
      ++summary.skipped;  // a link to a folder, or to nothing: not followed, as in local copies
      return {};
    case RemoteItem::Kind::kFolder:
      return folder(item.path, local, found->listing, depth);
    case RemoteItem::Kind::kFile:
      break;
  }
  return file(item.path, local, *found);
}

Result<void> RemoteTreeDownload::folder(const std::string& remote, const fs::path& local,
                                        const RemoteListing& listing, std::uint32_t depth) {
  std::error_code error;
  fs::create_directories(local, error);
  if (error) return fail(io_setup_error("Could not create a local folder", error));
  ++summary.directories;
  summary.skipped += listing.skipped;
  if (listing.truncated) return fail(AppError::validation(remote + " has too many entries to copy in one transfer."));
  for (const FileEntry& entry : listing.entries) {
    fs::path child;
    if (!join_listed_name(local, entry.name, child)) {
      ++summary.skipped;  // a name that could leave the folder is never written
      continue;
    }
    if (auto copied = take(entry, child, depth + 1, true); !copied) return copied;
  }
  return {};
}

Result<void> RemoteTreeDownload::file(const std::string& remote, const fs::path& local, const RemoteItem& item) {
  std::error_code error;
  if (local.has_parent_path()) fs::create_directories(local.parent_path(), error);
  if (error) return fail(io_setup_error("Could not create a local folder", error));
  auto received = source_.receive_file(remote, local, item);
  if (!received) return fail(std::move(received.error()));
  ++(*received ? summary.files : summary.skipped);
  return {};
}

Result<fs::path> download_target(const fs::path& folder, const std::string& name) {
  auto accepted = validate_file_name(name);
  fs::path target;
  if (!accepted || !join_listed_name(folder, *accepted, target)) {
    return fail(AppError::validation("That file name is not allowed."));
  }
  return target;
}

}  // namespace korvelt
