/*
 * Deletes a remote file directly, or a folder by listing it, recursing into its entries and then
 * removing the emptied folder itself. The first failure stops the whole walk, and whatever was
 * removed before it stays removed.
 */
#include "services/files/ftp/ftp_delete_tree.h"

#include "services/files/file_listing.h"
#include "services/files/ftp/ftp_folder_listing.h"
#include "services/files/ftp/ftp_task_errors.h"

namespace korvelt {

Result<void> ftp_delete_tree(FtpClient& client, const std::string& path, const std::string& kind, std::uint32_t depth,
                             const TransferLimits& limits) {
  // With max_depth 2, depth 2 still proceeds and depth 3 is refused, for files as well as folders.
  if (depth > limits.max_depth) return fail(AppError::validation(kNestedTooDeeplyToDelete));
  if (!kind_is_folder(kind)) {
    if (auto removed = client.remove_file(path); !removed) {
      return fail(ftp_refusal(ftp_failure("Could not remove FTP file " + path, removed.error()), path, removed.error()));
    }
    return {};
  }
  auto listed = ftp_list_folder(client, path, path, limits.listing_limit);
  if (!listed) return fail(ftp_refusal(ftp_failure("Could not list " + path, listed.error()), path, listed.error()));
  const RemoteListing& listing = *listed;
  // Checked before the loop, so a folder listed only in part loses none of its entries.
  if (listing.truncated) return fail(AppError::validation(path + " has too many entries to delete in one step."));
  for (const FileEntry& entry : listing.entries) {
    if (auto removed = ftp_delete_tree(client, entry.path, entry.kind, depth + 1, limits); !removed) return removed;
  }
  if (auto removed = client.remove_folder(path); !removed) {
    return fail(ftp_failure("Could not remove FTP folder " + path, removed.error()));
  }
  return {};
}

}  // namespace korvelt
