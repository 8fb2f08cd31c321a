#pragma once
// The few SFTP (version 3) messages an upload needs, as bytes: requests to send on the
// subsystem channel and the replies read back from it. Knowing the wire lets an upload
// send a request and look for its answer later, so the session loop never waits on a
// server. Pure functions and a byte reader; not thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvelt::sftp {

enum class Reply : std::uint8_t { kVersion = 2, kStatus = 101, kHandle = 102, kAttrs = 105 };

inline constexpr std::uint32_t kStatusOk = 0;

std::string init_request();
std::string stat_request(std::uint32_t id, std::string_view path);
std::string mkdir_request(std::uint32_t id, std::string_view path, std::uint32_t permissions);
// Write-only, created when missing, truncated when present.
std::string open_for_write_request(std::uint32_t id, std::string_view path, std::uint32_t permissions);
std::string write_request(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::string_view data);
std::string close_request(std::uint32_t id, std::string_view handle);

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
// The handle of a HANDLE reply, if it reads as one.
std::optional<std::string> read_handle(const ReplyPacket& reply);

// Collects the channel's bytes and cuts them into replies.
class ReplyReader {
 public:
  void feed(std::string_view bytes) { pending_.append(bytes); }
  // The next whole reply; nothing when more bytes are needed. `broken()` after a length
  // no server would send.
  std::optional<ReplyPacket> next();
  bool broken() const { return broken_; }

 private:
  std::string pending_;
  bool broken_ = false;
};

}  // namespace korvelt::sftp
