/*
 * Turns upload requests into length-prefixed SFTP packets and cuts the incoming byte stream back
 * into replies. The builders assemble a body and pass it to packet(), which adds the length, type
 * and id; only the init request is laid out by hand. Incoming bytes collect in ReplyReader, whose
 * next() yields whole replies for read_status and read_handle to interpret. Integers travel with
 * the highest byte first, and strings carry a four-byte length.
 */
#include "services/ssh/sftp_wire.h"

namespace korvelt::sftp {

namespace {

enum class Request : std::uint8_t { kInit = 1, kOpen = 3, kClose = 4, kWrite = 6, kMkdir = 14, kStat = 17 };

constexpr std::uint32_t kOpenWrite = 0x02;
constexpr std::uint32_t kOpenCreate = 0x08;
constexpr std::uint32_t kOpenTruncate = 0x10;
constexpr std::uint32_t kAttrPermissions = 0x04;
// Replies to these requests are small; anything longer is not an SFTP server talking.
constexpr std::uint32_t kLongestReply = 256 * 1024;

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

std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bits. There is
  // no bounds check here, so callers must know that four bytes exist from `at`.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A string at `at`, moving `at` past it; nothing when it runs past the end.
std::optional<std::string> get_string(std::string_view bytes, std::size_t& at) {
  if (bytes.size() < at + 4) return std::nullopt;
  const std::uint32_t length = get_u32(bytes, at);
  // Subtracting is sound only because the check above ensured `at + 4` bytes. On either failure
  // `at` stays where it was.
  if (bytes.size() - at - 4 < length) return std::nullopt;
  std::string text(bytes.substr(at + 4, length));
  at += 4 + length;
  return text;
}

// Length, type, id, then the body.
std::string packet(Request type, std::uint32_t id, std::string_view body) {
  std::string out;
  // The length leaves out its own four bytes: a close request with a 4-byte handle has an 8-byte
  // body, so it says 13 and the packet is 17 bytes long.
  put_u32(out, static_cast<std::uint32_t>(1 + 4 + body.size()));
  out.push_back(static_cast<char>(type));
  put_u32(out, id);
  out.append(body);
  return out;
}

std::string permissions_attrs(std::uint32_t permissions) {
  std::string out;
  put_u32(out, kAttrPermissions);
  put_u32(out, permissions);
  return out;
}

}  // namespace

std::string init_request() {
  std::string out;
  // Five bytes follow: the type and the protocol version, which stands where other requests have
  // their id.
  put_u32(out, 5);
  out.push_back(static_cast<char>(Request::kInit));
  put_u32(out, 3);
  return out;
}

std::string stat_request(std::uint32_t id, std::string_view path) {
  std::string body;
  put_string(body, path);
  return packet(Request::kStat, id, body);
}

std::string mkdir_request(std::uint32_t id, std::string_view path, std::uint32_t permissions) {
  std::string body;
  put_string(body, path);
  body += permissions_attrs(permissions);
  return packet(Request::kMkdir, id, body);
}

std::string open_for_write_request(std::uint32_t id, std::string_view path, std::uint32_t permissions) {
  std::string body;
  put_string(body, path);
  put_u32(body, kOpenWrite | kOpenCreate | kOpenTruncate);
  body += permissions_attrs(permissions);
  return packet(Request::kOpen, id, body);
}

std::string write_request(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::string_view data) {
  std::string body;
  put_string(body, handle);
  put_u64(body, offset);
  put_string(body, data);
  return packet(Request::kWrite, id, body);
}

std::string close_request(std::uint32_t id, std::string_view handle) {
  std::string body;
  put_string(body, handle);
  return packet(Request::kClose, id, body);
}

Status read_status(const ReplyPacket& reply) {
  if (reply.type != static_cast<std::uint8_t>(Reply::kStatus) || reply.body.size() < 4) {
    // All bits set can never equal kStatusOk, so a malformed reply is not taken for success.
    return {~0u, "unexpected reply"};
  }
  Status status{get_u32(reply.body, 0), {}};
  std::size_t at = 4;
  status.message = get_string(reply.body, at).value_or("");
  return status;
}

std::optional<std::string> read_handle(const ReplyPacket& reply) {
  if (reply.type != static_cast<std::uint8_t>(Reply::kHandle)) return std::nullopt;
  std::size_t at = 0;
  return get_string(reply.body, at);
}

std::optional<ReplyPacket> ReplyReader::next() {
  if (broken_ || pending_.size() < 4) return std::nullopt;
  const std::uint32_t length = get_u32(pending_, 0);
  // Zero leaves no room for the type byte, and the upper bound stops the buffer from waiting for
  // gigabytes. The reader stays broken afterwards, as the packet boundaries are lost.
  if (length < 1 || length > kLongestReply) {
    broken_ = true;
    return std::nullopt;
  }
  if (pending_.size() - 4 < length) return std::nullopt;
  ReplyPacket reply;
  reply.type = static_cast<std::uint8_t>(pending_[4]);
  std::size_t body_at = 5;
  if (reply.type != static_cast<std::uint8_t>(Reply::kVersion)) {
    if (length < 5) {
      broken_ = true;
      return std::nullopt;
    }
    reply.id = get_u32(pending_, 5);
    body_at = 9;
  }
  // For a status reply of length 9 the packet is 13 bytes and the body starts at 9, leaving 4
  // bytes.
  reply.body = pending_.substr(body_at, 4 + length - body_at);
  // Bytes of later replies stay buffered, so one feed can satisfy several calls.
  pending_.erase(0, 4 + length);
  return reply;
}

}  // namespace korvelt::sftp
