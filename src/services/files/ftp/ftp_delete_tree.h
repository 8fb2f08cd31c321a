#pragma once
// Removes an FTP file, or a folder with all below it, entry by entry (FTP has no
// recursive delete): at most the deletion depth, and no folder listed past the entry
// limit. Blocking on the task's thread.

#include <cstdint>
#include <string>

#include "base/app_error.h"
#include "services/files/ftp/ftp_client.h"
#include "services/files/transfer_limits.h"

namespace korvelt {

Result<void> ftp_delete_tree(FtpClient& client, const std::string& path, const std::string& kind, std::uint32_t depth,
                             const TransferLimits& limits);

}  // namespace korvelt
