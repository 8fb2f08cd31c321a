#pragma once
// The FTP side of the file commands: one logged-in connection per task, ended with QUIT;
// folder listings from LIST lines; folder creation; uploads, downloads and recursive
// deletes. Paths and names holding CR, LF or NUL never reach the control connection, and
// listed names are checked before they become local paths. Blocking; each task owns its
// connection and runs on one thread of the blocking pool.

#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/file_records.h"
#include "services/files/file_transfer_options.h"
#include "services/files/ftp/ftp_client.h"
#include "services/files/ftp_target.h"
#include "services/files/remote_tree_download.h"

namespace korvelt {

// The client joins `exits`: the program's exit ends its connections.
Result<FtpClient> ftp_connect(const FtpTarget& target, const FtpTimings& timings, std::shared_ptr<ExitSet> exits);

// Sorted entries of one folder's LIST lines.
RemoteListing ftp_list_dir(const std::string& folder, const std::vector<std::string>& lines, std::size_t limit);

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
