#pragma once
// The SFTP side of the file commands: the session of an sftp endpoint, folder listings,
// making sure a remote folder exists, uploads, downloads and recursive deletes, and the
// reading of a small text file. Every operation runs sequentially on one session that
// belongs to the calling command. Names that a server lists are checked before they
// become local paths; uploads never follow local links.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/file_records.h"
#include "services/files/file_transfer_options.h"
#include "services/files/remote_tree_download.h"
#include "services/ssh/sftp/sftp_connection.h"

namespace korvelt {

// Loads the host, resolves its credentials and connects.
Result<SftpSession> sftp_open_for_host(const FileServices& services, const std::string& host_id,
                                       std::optional<std::string> password);
// VALIDATION "Choose a saved server." without a host id.
Result<SftpSession> open_endpoint_sftp(const FileServices& services, const FileEndpoint& endpoint);

// Sorted entries; "." and ".." left out; truncated when more than `limit` names follow.
Result<RemoteListing> sftp_list_dir(SftpSession& session, const std::string& path, std::size_t limit);

// Every folder of the path exists afterwards; a relative path stays relative.
Result<void> ensure_remote_dir(SftpSession& session, const std::string& path);

Result<void> sftp_make_folder(const FileServices& services, const FileEndpoint& endpoint, const std::string& name);
Result<TransferSummary> upload_to_sftp(const FileServices& services, const TransferRequest& request);
Result<TransferSummary> download_from_sftp(const FileServices& services, const TransferRequest& request);
Result<void> delete_sftp_items(const FileServices& services, const FileEndpoint& endpoint,
                               const std::vector<TransferItem>& items);

// The text of a file of at most `limit` bytes (a file of exactly `limit` bytes included).
Result<std::string> sftp_read_text(SftpSession& session, const std::string& path, std::uint64_t limit);

}  // namespace korvelt
