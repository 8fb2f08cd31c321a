/*
 * Turns requests into packets and received bytes back into replies. The request builders share a
 * few helpers that append big-endian numbers and length-prefixed strings, and each returns one
 * complete packet ready to send. In the other direction `ReplyReader` buffers bytes as they arrive
 * and cuts off one `ReplyPacket` at a time, whose body a `read_` function then parses through a
 * `Cursor`. Damaged input shows as an empty result or a failure status, not an exception. Nothing
 * here matches replies to requests: the caller chooses the ids and compares them.
 */
#include "services/ssh/sftp/sftp_wire.h"

namespace korvelt::sftp {

namespace {

// The value goes out as the type byte of a packet, so these are the protocol's own numbers and
// cannot be renumbered.
enum class Request : std::uint8_t {
  kInit = 1,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kWrite = 6,
  kLstat = 7,
  kOpendir = 11,
  kReaddir = 12,
  kRemove = 13,
  kMkdir = 14,
  kRmdir = 15,
  kStat = 17,
  kExtended = 200,
};

// Each bit says that its field is present in an attribute block. The fields follow in this order
// with nothing between them, so a reader has to step over even those it has no use for.
constexpr std::uint32_t kAttrSize = 0x01;
constexpr std::uint32_t kAttrOwners = 0x02;
constexpr std::uint32_t kAttrPermissions = 0x04;
constexpr std::uint32_t kAttrTimes = 0x08;
constexpr std::uint32_t kAttrExtended = 0x80000000u;
// The longest reply taken: a read of up to 255 KiB with its framing, or a batch of
// names. Anything longer is not a server this program talks to.
constexpr std::uint32_t kLongestReply = 256 * 1024;
// Cut-off bytes are dropped from the front once they are this many.
constexpr std::size_t kCompactAt = 64 * 1024;

// Most significant byte first, whatever the machine's own order: 0x105 becomes 00 00 01 05.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void put_u64(std::string& out, std::uint64_t value) {
  put_u32(out, static_cast<std::uint32_t>(value >> 32));
  put_u32(out, static_cast<std::uint32_t>(value));
}

void put_string(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// The caller must have checked that four bytes exist from `at` on. The cast to unsigned matters: a
// plain char of 0xff could extend its sign and set all the higher bits.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Reads fields off a reply body; any read past the end leaves it failed.
class Cursor {
 public:
  // Only a view is kept, so the reply body must outlive the cursor and any string view it returns.
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  // A failed read returns 0, which is also a valid value, so callers have to look at `ok()` before
  // they believe a number.
  std::uint32_t u32() {
    if (!has(4)) return 0;
    const std::uint32_t value = get_u32(bytes_, at_);
    at_ += 4;
    return value;
  }

  std::uint64_t u64() {
    const std::uint64_t high = u32();
    return (high << 32) | u32();
  }

  // The length comes from the server and is compared with what is left before anything is cut out.
  // The result points into the reply and copies nothing.
  std::string_view string() {
    const std::uint32_t length = u32();
    if (!has(length)) return {};
    const std::string_view text = bytes_.substr(at_, length);
    at_ += length;
    return text;
  }

  // Owners and times are two 32-bit numbers each, so one discarded `u64()` steps over either pair.
  // Size and permissions are set only when their flag is present.
  std::optional<SftpAttributes> attributes() {
    const std::uint32_t flags = u32();
    SftpAttributes out;
    if (flags & kAttrSize) out.size = u64();
    if (flags & kAttrOwners) (void)u64();
    if (flags & kAttrPermissions) out.permissions = u32();
    if (flags & kAttrTimes) (void)u64();
    if (flags & kAttrExtended) {
      const std::uint32_t count = u32();
      // Stopping at the first failed read keeps a huge count from looping on after the bytes have
      // run out.
      for (std::uint32_t i = 0; i < count && ok_; ++i) {
        (void)string();
        (void)string();
      }
    }
    if (!ok_) return std::nullopt;
    return out;
  }

  bool ok() const { return ok_; }
  bool at_end() const { return at_ >= bytes_.size(); }

 private:
  // `at_` never passes the end, so the subtraction cannot wrap, while adding `count` to `at_`
  // could overflow. A failure is permanent: a later, shorter read fails too, even if its bytes are
  // there.
  bool has(std::size_t count) {
    if (ok_ && bytes_.size() - at_ >= count) return true;
    ok_ = false;
    return false;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Length, type, id, then the body.
std::string packet(Request type, std::uint32_t id, std::string_view body) {
  std::string out;
  out.reserve(9 + body.size());
  // The length field counts the type, the id and the body but not its own four bytes. A CLOSE with
  // a 4-byte handle has a body of 8, so it says 13 and takes 17 bytes in all.
  put_u32(out, static_cast<std::uint32_t>(1 + 4 + body.size()));
  out.push_back(static_cast<char>(type));
  put_u32(out, id);
  out.append(body);
  return out;
}

// Serves any request whose body is a single string, which covers handles and the extension name as
// well as paths.
std::string path_packet(Request type, std::uint32_t id, std::string_view path) {
  std::string body;
  put_string(body, path);
  return packet(type, id, body);
}

std::string permissions_attrs(std::uint32_t permissions) {
  std::string out;
  put_u32(out, kAttrPermissions);
  put_u32(out, permissions);
  return out;
}

bool is(const ReplyPacket& reply, Reply type) { return reply.type == static_cast<std::uint8_t>(type); }

}  // namespace

// Built by hand because INIT carries no id: the length 5 is the type byte plus the four bytes of
// the version number, 3.
std::string init_request() {
  std::string out;
  put_u32(out, 5);
  out.push_back(static_cast<char>(Request::kInit));
  put_u32(out, 3);
  return out;
}

std::string stat_request(std::uint32_t id, std::string_view path) { return path_packet(Request::kStat, id, path); }
std::string lstat_request(std::uint32_t id, std::string_view path) { return path_packet(Request::kLstat, id, path); }
std::string rmdir_request(std::uint32_t id, std::string_view path) { return path_packet(Request::kRmdir, id, path); }
std::string remove_request(std::uint32_t id, std::string_view path) { return path_packet(Request::kRemove, id, path); }
std::string opendir_request(std::uint32_t id, std::string_view path) { return path_packet(Request::kOpendir, id, path); }
std::string close_request(std::uint32_t id, std::string_view handle) { return path_packet(Request::kClose, id, handle); }
std::string readdir_request(std::uint32_t id, std::string_view handle) {
  return path_packet(Request::kReaddir, id, handle);
}
std::string limits_request(std::uint32_t id) { return path_packet(Request::kExtended, id, kLimitsExtension); }

std::string mkdir_request(std::uint32_t id, std::string_view path, std::uint32_t permissions) {
  std::string body;
  put_string(body, path);
  body += permissions_attrs(permissions);
  return packet(Request::kMkdir, id, body);
}

std::string open_request(std::uint32_t id, std::string_view path, std::uint32_t flags,
                         std::optional<std::uint32_t> permissions) {
  std::string body;
  put_string(body, path);
  put_u32(body, flags);
  if (permissions) {
    body += permissions_attrs(*permissions);
  } else {
    // The attribute block may not be left out; a flag word of 0 says that no fields follow.
    put_u32(body, 0);
  }
  return packet(Request::kOpen, id, body);
}

std::string open_for_write_request(std::uint32_t id, std::string_view path, std::uint32_t permissions) {
  return open_request(id, path, kOpenWrite | kOpenCreate | kOpenTruncate, permissions);
}

std::string read_request(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::uint32_t length) {
  std::string body;
  put_string(body, handle);
  put_u64(body, offset);
  put_u32(body, length);
  return packet(Request::kRead, id, body);
}

// Written into one buffer instead of through `packet()`, which would copy the file data a second
// time.
std::string write_request(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::string_view data) {
  std::string out;
  // Handle with its length, offset, then data with its length. A 4-byte handle and 65536 bytes of
  // data give 65556, and a length field of 65561.
  const std::size_t body = 4 + handle.size() + 8 + 4 + data.size();
  out.reserve(9 + body);
  put_u32(out, static_cast<std::uint32_t>(1 + 4 + body));
  out.push_back(static_cast<char>(Request::kWrite));
  put_u32(out, id);
  put_string(out, handle);
  put_u64(out, offset);
  put_string(out, data);
  return out;
}

// The code ~0u marks a reply that is no status at all, and `status_text` has a wording for it. A
// status whose message is missing or torn still counts, with an empty message.
Status read_status(const ReplyPacket& reply) {
  if (!is(reply, Reply::kStatus) || reply.body.size() < 4) return {~0u, "unexpected reply"};
  Cursor cursor(reply.body);
  Status status{cursor.u32(), {}};
  status.message = std::string(cursor.string());
  return status;
}

std::string status_text(std::uint32_t code) {
  switch (code) {
    case 1: return "end of file";
    case 2: return "No such file";
    case 3: return "Permission denied";
    case 4: return "Failure";
    case 5: return "Bad message";
    case 6: return "No connection";
    case 7: return "Connection lost";
    case 8: return "Operation unsupported";
    case 9: return "Invalid handle";
    case 10: return "No such path";
    case 11: return "File already exists";
    case 12: return "Write protected";
    case ~0u: return "unexpected reply";
    default: return "SFTP status " + std::to_string(code);
  }
}

std::optional<std::string> read_handle(const ReplyPacket& reply) {
  if (!is(reply, Reply::kHandle)) return std::nullopt;
  Cursor cursor(reply.body);
  std::string handle(cursor.string());
  if (!cursor.ok()) return std::nullopt;
  return handle;
}

std::optional<SftpAttributes> read_attrs(const ReplyPacket& reply) {
  if (!is(reply, Reply::kAttrs)) return std::nullopt;
  Cursor cursor(reply.body);
  return cursor.attributes();
}

std::optional<std::vector<SftpName>> read_names(const ReplyPacket& reply) {
  if (!is(reply, Reply::kName)) return std::nullopt;
  Cursor cursor(reply.body);
  const std::uint32_t count = cursor.u32();
  std::vector<SftpName> names;
  // The count is the server's word; the bytes that came decide how many there are.
  for (std::uint32_t i = 0; i < count && cursor.ok(); ++i) {
    // Name, long form and attributes must be read in this order for every entry, used or not, or
    // the next entry would start at the wrong byte.
    SftpName name{std::string(cursor.string()), {}};
    (void)cursor.string();  // the long form, for people
    auto attributes = cursor.attributes();
    if (!attributes) return std::nullopt;
    name.attributes = *attributes;
    names.push_back(std::move(name));
  }
  if (!cursor.ok()) return std::nullopt;
  return names;
}

// The view is good only as long as `reply` lives, so callers copy the bytes before they let go of
// it.
std::optional<std::string_view> read_data(const ReplyPacket& reply) {
  if (!is(reply, Reply::kData)) return std::nullopt;
  Cursor cursor(reply.body);
  const std::string_view data = cursor.string();
  if (!cursor.ok()) return std::nullopt;
  return data;
}

// The data has to match exactly too: an extension announced with another revision counts as
// absent.
bool Version::announces(std::string_view name, std::string_view data) const {
  for (const auto& [extension, value] : extensions) {
    if (extension == name && value == data) return true;
  }
  return false;
}

std::optional<Version> read_version(const ReplyPacket& reply) {
  if (!is(reply, Reply::kVersion)) return std::nullopt;
  Cursor cursor(reply.body);
  Version version{cursor.u32(), {}};
  if (!cursor.ok()) return std::nullopt;
  while (!cursor.at_end()) {
    std::string name(cursor.string());
    std::string data(cursor.string());
    if (!cursor.ok()) break;  // a torn extension list: keep what read whole
    version.extensions.emplace_back(std::move(name), std::move(data));
  }
  return version;
}

std::optional<ServerLimits> read_limits(const ReplyPacket& reply) {
  if (!is(reply, Reply::kExtendedReply)) return std::nullopt;
  Cursor cursor(reply.body);
  // Braces evaluate their elements from left to right, so the four numbers are read in wire order.
  ServerLimits limits{cursor.u64(), cursor.u64(), cursor.u64(), cursor.u64()};
  if (!cursor.ok()) return std::nullopt;
  return limits;
}

// Erasing moves everything behind the cut, so it waits until 64 KiB are used up instead of
// happening for each reply.
void ReplyReader::feed(std::string_view bytes) {
  if (start_ >= kCompactAt) {
    pending_.erase(0, start_);
    start_ = 0;
  }
  pending_.append(bytes);
}

// Meant for after `next()` has returned nothing; with a whole reply still waiting it would
// describe that one. The byte count includes the length field, and a version reply is passed over
// because it has no id.
std::optional<ReplyReader::Partial> ReplyReader::partial() const {
  const std::string_view pending = std::string_view(pending_).substr(start_);
  if (broken_ || pending.size() < 9 || pending[4] == static_cast<char>(Reply::kVersion)) return std::nullopt;
  return Partial{get_u32(pending, 5), pending.size()};
}

std::optional<ReplyPacket> ReplyReader::next() {
  const std::string_view pending = std::string_view(pending_).substr(start_);
  if (broken_ || pending.size() < 4) return std::nullopt;
  const std::uint32_t length = get_u32(pending, 0);
  // After a bad length there is no way to find where the next reply starts, so the reader stays
  // broken for good.
  if (length < 1 || length > kLongestReply) {
    broken_ = true;
    return std::nullopt;
  }
  if (pending.size() - 4 < length) return std::nullopt;
  ReplyPacket reply;
  reply.type = static_cast<std::uint8_t>(pending[4]);
  std::size_t body_at = 5;
  if (reply.type != static_cast<std::uint8_t>(Reply::kVersion)) {
    // Every reply but the version needs room for its type and id, which is 5 bytes.
    if (length < 5) {
      broken_ = true;
      return std::nullopt;
    }
    reply.id = get_u32(pending, 5);
    body_at = 9;
  }
  // With a length of 13 the packet is 17 bytes, and the body is the 8 from position 9 on. It is
  // copied, so later changes to the buffer do not touch it.
  reply.body = std::string(pending.substr(body_at, 4 + length - body_at));
  start_ += 4 + length;
  // When all is consumed the buffer is emptied at once, at no cost of moving bytes.
  if (start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  }
  return reply;
}

}  // namespace korvelt::sftp
