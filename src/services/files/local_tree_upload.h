#pragma once
// Walks the local side of an upload, the same for every protocol: names checked, the depth
// and file limits kept, links, devices and sockets skipped; each folder and plain file is
// handed to the protocol's target.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/file_records.h"
#include "services/files/transfer_limits.h"

namespace korvelt {

class UploadTarget {
 public:
  virtual ~UploadTarget() = default;
  // A name the protocol cannot carry; nothing by default.
  virtual Result<void> check_name(const std::string& name);
  virtual Result<void> make_folder(const std::string& remote) = 0;
  virtual Result<void> send_file(const std::filesystem::path& local, const std::string& remote) = 0;
};

class LocalTreeUpload {
 public:
  // `protocol` names the transport in the error for a name that cannot be sent.
  LocalTreeUpload(UploadTarget& target, const TransferLimits& limits, std::string_view protocol)
      : target_(target), limits_(limits), protocol_(protocol) {}

  // Sends `local` (a file or a folder with all below it) into the remote folder `parent`.
  Result<void> send(const std::filesystem::path& local, const std::string& parent, std::uint32_t depth = 0);

  TransferSummary summary;

 private:
  Result<void> folder(const std::filesystem::path& local, const std::string& remote, std::uint32_t depth);

  UploadTarget& target_;
  const TransferLimits& limits_;
  std::string protocol_;
};

}  // namespace korvelt
