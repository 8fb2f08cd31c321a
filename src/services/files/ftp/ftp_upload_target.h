#pragma once
// Where LocalTreeUpload sends over FTP: names checked for the control connection, folders
// made (or found already there), files stored from the local disk. Blocking on the task's
// thread; borrows the task's client.

#include <filesystem>
#include <string>

#include "services/files/ftp/ftp_client.h"
#include "services/files/local_tree_upload.h"

namespace korvelt {

class FtpUploadTarget final : public UploadTarget {
 public:
  explicit FtpUploadTarget(FtpClient& client) : client_(client) {}

  Result<void> check_name(const std::string& name) override;
  Result<void> make_folder(const std::string& remote) override;
  Result<void> send_file(const std::filesystem::path& local, const std::string& remote) override;

 private:
  FtpClient& client_;
};

}  // namespace korvelt
