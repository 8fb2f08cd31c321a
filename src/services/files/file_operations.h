#pragma once
// The four file-browser operations over any endpoint: list, create a folder, delete
// selected items, and copy selected items between any two endpoints (a copy between two
// remote endpoints goes through a private staging folder on this computer, removed
// afterwards). Dispatch by protocol; blocking, on the calling command's thread.

#include <string>

#include "base/app_error.h"
#include "records/file_records.h"
#include "services/files/file_transfer_options.h"

namespace korvelt {

// "local", "sftp:{hostId}", "ftp:{address}:{port}:{username}"; passwords play no part.
std::string endpoint_key(const FileEndpoint& endpoint);

// No items, or an item copied into itself on the same endpoint, is refused.
Result<void> check_transfer_request(const TransferRequest& request);

Result<FileListing> list_files(const FileServices& services, const FileEndpoint& endpoint);
Result<void> make_folder(const FileServices& services, const MkdirRequest& request);
Result<void> delete_files(const FileServices& services, const DeleteRequest& request);
Result<TransferSummary> transfer_files(const FileServices& services, const TransferRequest& request);

}  // namespace korvelt
