#pragma once
// One FTP folder's listing, built from LIST lines as they arrive: sorted entries, names
// that are not safe skipped and counted, and the transfer stopped at the first entry
// beyond the limit. Blocking on the client's thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "services/files/ftp/ftp_client.h"
#include "services/files/remote_tree_download.h"

namespace korvelt {

// LIST `path` (the current folder when absent) as the listing of `folder`.
FtpResult<RemoteListing> ftp_list_folder(FtpClient& client, const std::optional<std::string>& path,
                                         const std::string& folder, std::size_t limit);

// Sorted entries of one folder's LIST lines.
RemoteListing ftp_list_dir(const std::string& folder, const std::vector<std::string>& lines, std::size_t limit);

}  // namespace korvelt
