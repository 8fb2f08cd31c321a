/*
 * Walks a local file or folder depth first and hands what it finds to an UploadTarget. The two
 * methods call each other: send checks limits and name and picks the kind, and folder makes the
 * remote folder, then sends each entry one level deeper. Counts gather in the public summary over
 * all send calls on one object, so the file limit covers them together. The first failure ends the
 * walk, and nothing here removes what was already sent.
 */
#include "services/files/local_tree_upload.h"

#include <vector>

#include "base/local_file_error.h"
#include "base/utf8.h"
#include "services/files/file_paths.h"
#include "services/files/local_files.h"

namespace korvelt {

namespace fs = std::filesystem;

Result<void> UploadTarget::check_name(const std::string&) { return {}; }

Result<void> LocalTreeUpload::send(const fs::path& local, const std::string& parent, std::uint32_t depth) {
  if (depth > limits_.max_depth) return fail(AppError::validation(kNestedTooDeeplyToCopy));
  if (summary.files >= limits_.max_files) return fail(AppError::validation(kTooManyFiles));
  const auto own_name = local_file_name(local);
  // Names are checked before the kind is known, so a link with an unsendable name fails the upload
  // instead of being skipped.
  if (!own_name || !is_valid_utf8(own_name->native())) {
    return fail(AppError::validation("A local file name could not be sent over " + protocol_ + ": " + path_text(local)));
  }
  auto name = validate_file_name(own_name->native());
  if (!name) return fail(std::move(name.error()));
  if (auto allowed = target_.check_name(*name); !allowed) return allowed;
  const std::string remote = join_remote_path(parent, *name);
  auto status = read_local_metadata(local);
  if (!status) return fail(std::move(status.error()));
  if (fs::is_directory(*status)) return folder(local, remote, depth);
  if (!fs::is_regular_file(*status)) {
    ++summary.skipped;  // links, devices, sockets: only plain files are sent
    return {};
  }
  if (auto sent = target_.send_file(local, remote); !sent) return sent;
  ++summary.files;
  return {};
}

// The entries are read before any is sent, so no folder stays open while its children go.
Result<void> LocalTreeUpload::folder(const fs::path& local, const std::string& remote, std::uint32_t depth) {
  if (auto made = target_.make_folder(remote); !made) return made;
  ++summary.directories;
  std::vector<fs::path> children;
  std::error_code error;
  fs::directory_iterator it(local, error);
  if (error) return fail(local_file_app_error("Could not read " + path_text(local), error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    children.push_back(it->path());
  }
  // A listing that broke off fails here before any child is sent, though the remote folder already
  // exists by then.
  if (error) return fail(local_file_app_error("Could not read a local folder", error));
  for (const fs::path& child : children) {
    if (auto sent = send(child, remote, depth + 1); !sent) return sent;
  }
  return {};
}

}  // namespace korvelt
