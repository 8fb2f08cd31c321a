#pragma once
// The FTP tasks of the file commands: one logged-in connection per task (ftp/ftp_session),
// ended with QUIT; folder listings (ftp/ftp_folder_listing); folder creation; uploads
// (ftp/ftp_upload_target) and downloads (ftp/ftp_download_source) through the tree
// walkers; recursive deletes (ftp/ftp_delete_tree). Paths and names holding CR, LF or NUL
// never reach the control connection, and listed names are checked before they become
// local paths. Blocking; each task owns its connection and runs on one thread of the
// blocking pool.

#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/file_records.h"
#include "services/files/file_transfer_options.h"
#include "services/files/ftp_target.h"
#include "services/files/remote_tree_download.h"

namespace korvelt {

Result<FileListing> ftp_list_task(const FtpTarget& target, const std::string& path, const FileTransferOptions& options);
Result<void> ftp_mkdir_task(const FtpTarget& target, const std::string& path, const std::string& name,
                            const FileTransferOptions& options);
Result<TransferSummary> ftp_upload_task(const FtpTarget& target, const std::string& remote_folder,
                                        const std::vector<std::filesystem::path>& local_paths,
                                        const FileTransferOptions& options);
Result<TransferSummary> ftp_download_task(const FtpTarget& target, const std::filesystem::path& local_folder,
                                          const std::vector<TransferItem>& items, const FileTransferOptions& options);
Result<void> ftp_delete_task(const FtpTarget& target, const std::vector<TransferItem>& items,
                             const FileTransferOptions& options);

// The checks of the request and the local paths, then the task.
Result<TransferSummary> upload_to_ftp(const TransferRequest& request, const FileTransferOptions& options);
Result<TransferSummary> download_from_ftp(const TransferRequest& request, const FileTransferOptions& options);

}  // namespace korvelt
