#pragma once
// The file browser's records: the endpoints and selections the page sends for listing,
// copying, creating folders and deleting, and the listing and copy summary it receives.
// Plain data; `FileEndpoint::password` is secret and must never be logged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvelt {

// One side of a file operation; which optional fields matter depends on `protocol`
// ("local", "sftp" or "ftp"), which the file commands check.
struct FileEndpoint {
  std::string protocol;
  std::string path;
  std::optional<std::string> host_id;
  std::optional<std::string> password;
  std::optional<std::string> address;
  std::optional<std::uint16_t> port;
  std::optional<std::string> username;
};

struct TransferItem {
  std::string path;
  std::string name;
  std::string kind;  // as the listing gave it: "file", "directory", "dir", "symlink"
};

struct TransferRequest {
  FileEndpoint source;
  std::vector<TransferItem> items;
  FileEndpoint destination;
};

struct MkdirRequest {
  FileEndpoint endpoint;
  std::string name;
};

struct DeleteRequest {
  FileEndpoint endpoint;
  std::vector<TransferItem> items;
};

struct FileEntry {
  std::string name;
  std::string path;
  std::string kind;
  std::optional<std::uint64_t> size;
};

struct FileListing {
  std::string path;
  std::vector<FileEntry> entries;
  bool truncated = false;
};

struct TransferSummary {
  std::uint32_t files = 0;
  std::uint32_t directories = 0;
  std::uint32_t skipped = 0;
  // Names the entries skipped because their names cannot be copied, when there are any.
  std::optional<std::string> message;
};

}  // namespace korvelt
