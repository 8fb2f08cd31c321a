#pragma once
// SFTP (version 3) as bytes: the requests this program sends on a subsystem channel and
// the replies it reads back. Knowing the wire lets a caller send many requests and take
// each answer when it comes, under its own deadline, instead of waiting inside a library.
// Pure functions and a byte reader; not thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/ssh/sftp/sftp_attributes.h"

namespace korvelt::sftp {

enum class Reply : std::uint8_t {
  kVersion = 2,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
  kExtendedReply = 201,
};

inline constexpr std::uint32_t kStatusOk = 0;
inline constexpr std::uint32_t kStatusEof = 1;

// Open flags of version 3.
inline constexpr std::uint32_t kOpenRead = 0x01;
inline constexpr std::uint32_t kOpenWrite = 0x02;
inline constexpr std::uint32_t kOpenCreate = 0x08;
inline constexpr std::uint32_t kOpenTruncate = 0x10;

// The extension that announces how long a server's packets, reads and writes may be.
inline constexpr std::string_view kLimitsExtension = "limits@openssh.com";

// What an upload asks for what it creates; a server without a umask applies these as given.
inline constexpr std::uint32_t kNewFileMode = 0644;
inline constexpr std::uint32_t kNewFolderMode = 0755;

std::string init_request();
std::string stat_request(std::uint32_t id, std::string_view path);
std::string lstat_request(std::uint32_t id, std::string_view path);
std::string mkdir_request(std::uint32_t id, std::string_view path, std::uint32_t permissions);
std::string rmdir_request(std::uint32_t id, std::string_view path);
std::string remove_request(std::uint32_t id, std::string_view path);
// `permissions` are sent only when given.
std::string open_request(std::uint32_t id, std::string_view path, std::uint32_t flags,
                         std::optional<std::uint32_t> permissions);
// Write-only, created when missing, truncated when present.
std::string open_for_write_request(std::uint32_t id, std::string_view path, std::uint32_t permissions);
std::string read_request(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::uint32_t length);
std::string write_request(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::string_view data);
std::string close_request(std::uint32_t id, std::string_view handle);
std::string opendir_request(std::uint32_t id, std::string_view path);
std::string readdir_request(std::uint32_t id, std::string_view handle);
std::string limits_request(std::uint32_t id);

struct ReplyPacket {
  std::uint8_t type = 0;
  std::uint32_t id = 0;  // 0 for the version reply, which has none
  std::string body;      // what follows the id
};

struct Status {
  std::uint32_t code = 0;
  std::string message;
};

// The status of a STATUS reply; a reply that does not read as one gives a failure status.
Status read_status(const ReplyPacket& reply);
// The short text of a status for messages ("No such file", "end of file", ...).
std::string status_text(std::uint32_t code);
// The handle of a HANDLE reply, if it reads as one.
std::optional<std::string> read_handle(const ReplyPacket& reply);
// The attributes of an ATTRS reply.
std::optional<SftpAttributes> read_attrs(const ReplyPacket& reply);
// The names of a NAME reply; nothing when it does not read as one.
std::optional<std::vector<SftpName>> read_names(const ReplyPacket& reply);
// The bytes of a DATA reply, as a view into the reply.
std::optional<std::string_view> read_data(const ReplyPacket& reply);

struct Version {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;
  bool announces(std::string_view name, std::string_view version) const;
};
std::optional<Version> read_version(const ReplyPacket& reply);

// What a server announced through the limits extension; 0 means no limit given.
struct ServerLimits {
  std::uint64_t packet_length = 0;
  std::uint64_t read_length = 0;
  std::uint64_t write_length = 0;
  std::uint64_t open_handles = 0;
};
std::optional<ServerLimits> read_limits(const ReplyPacket& reply);

// Collects the channel's bytes and cuts them into replies.
class ReplyReader {
 public:
  void feed(std::string_view bytes);
  // The next whole reply; nothing when more bytes are needed. `broken()` after a length
  // no server would send.
  std::optional<ReplyPacket> next();
  bool broken() const { return broken_; }
  // The reply still coming in, once its id is here: that id and how many of its bytes.
  struct Partial {
    std::uint32_t id = 0;
    std::size_t bytes = 0;
  };
  std::optional<Partial> partial() const;

 private:
  std::string pending_;
  std::size_t start_ = 0;  // bytes of `pending_` already cut off
  bool broken_ = false;
};

}  // namespace korvelt::sftp
