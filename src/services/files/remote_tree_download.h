#pragma once
// Walks the remote side of a download, the same for every protocol: the depth and file
// limits kept, each listed name checked before it becomes a local path, folders made
// here below the target without following links (a refused branch takes back the empty
// folders it made), and each remote file handed to the protocol's source to copy. Runs
// on the calling thread, on the source's one connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/file_records.h"
#include "services/files/target_folder.h"
#include "services/files/transfer_limits.h"

namespace korvelt {

// One remote folder's entries, sorted.
struct RemoteListing {
  std::vector<FileEntry> entries;
  bool truncated = false;
  std::uint32_t skipped = 0;  // listed names that cannot be a file name here
};

// What the walk does with one remote item.
struct RemoteItem {
  enum class Kind { kFile, kFolder, kSkipped };
  Kind kind = Kind::kFile;
  RemoteListing listing;             // a folder's entries
  std::optional<std::uint64_t> size;  // a file's size, when known
  bool link = false;                  // a file reached through a link
  bool unnamable = false;             // skipped: its name cannot be sent back to the server
};

class DownloadSource {
 public:
  virtual ~DownloadSource() = default;
  // Whether `item` is a folder to walk (with its entries), a file to copy, or something
  // to skip and count. `listed` when the item comes from a listing of this walk, so its
  // kind and size are the server's; otherwise it was selected.
  virtual Result<RemoteItem> examine(const FileEntry& item, bool listed) = 0;
  // Copies one remote file to `name` in `folder`; false when the file was a link whose
  // target is gone, which is skipped.
  virtual Result<bool> receive_file(const std::string& remote, const TargetFolder& folder, const std::string& name,
                                    const RemoteItem& item) = 0;
};

class RemoteTreeDownload {
 public:
  RemoteTreeDownload(DownloadSource& source, const TransferLimits& limits) : source_(source), limits_(limits) {}

  // Copies `remote` (a file or a folder with all below it) into `folder` as `name`.
  Result<void> copy(const std::string& remote, const TargetFolder& folder, const std::string& name,
                    const std::string& kind);

  TransferSummary summary;
  // The summary, with a message that names the entries skipped for their names.
  TransferSummary result() const;

 private:
  Result<void> take(const FileEntry& item, const TargetFolder& parent, const std::string& name, std::uint32_t depth,
                    bool listed);
  Result<void> folder(const std::string& remote, const TargetFolder& parent, const std::string& name,
                      const RemoteListing& listing, std::uint32_t depth);
  Result<void> entries(const std::string& remote, const TargetFolder& here, const RemoteListing& listing,
                       std::uint32_t depth);

  void skip_unnamable(const std::string& remote);

  DownloadSource& source_;
  const TransferLimits& limits_;
  std::vector<std::string> unnamable_;
};

// The name a selected item lands under in a local folder; VALIDATION "That file name is
// not allowed." unless the name is a plain file name.
Result<std::string> download_name(const std::string& name);

}  // namespace korvelt
