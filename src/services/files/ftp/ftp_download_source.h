#pragma once
// Where RemoteTreeDownload reads over FTP: a folder is what LIST shows, a link is judged
// by its listing (the linked file itself, or a folder's entries), files are retrieved into
// the walk's open local folder. Blocking on the task's thread; borrows the task's client.

#include <optional>
#include <string>

#include "services/files/ftp/ftp_client.h"
#include "services/files/remote_tree_download.h"

namespace korvelt {

class FtpDownloadSource final : public DownloadSource {
 public:
  FtpDownloadSource(FtpClient& client, const TransferLimits& limits) : client_(client), limits_(limits) {}

  Result<RemoteItem> examine(const FileEntry& item, bool listed) override;
  Result<bool> receive_file(const std::string& remote, const TargetFolder& folder, const std::string& name,
                            const RemoteItem& item) override;

 private:
  // The entries of a folder or of a link to one; nothing for a file.
  Result<std::optional<RemoteListing>> folder_listing(const std::string& remote, const std::string& kind);

  FtpClient& client_;
  const TransferLimits& limits_;
};

}  // namespace korvelt
