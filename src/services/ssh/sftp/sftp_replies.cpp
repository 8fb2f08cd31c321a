/*
 * Maps a reply, or the error that came in its place, to a session call's result: channel errors
 * pass through with their kind unchanged, and a packet without the wanted content is read as a
 * status.
 */
#include "services/ssh/sftp/sftp_replies.h"

namespace korvelt::sftp {

namespace {

constexpr std::uint32_t kStatusNoSuchFile = 2;
constexpr std::uint32_t kStatusNoSuchPath = 10;
constexpr std::uint32_t kNotAStatus = ~0u;

}  // namespace

SftpError status_error(std::uint32_t code) {
  // Codes not singled out below count as refused: 3 stays refused, while 2 and 10 become missing.
  auto kind = SftpError::Kind::kRefused;
  if (code == kStatusNoSuchFile || code == kStatusNoSuchPath) kind = SftpError::Kind::kMissing;
  if (code == kNotAStatus) kind = SftpError::Kind::kProtocol;
  return {kind, status_text(code)};
}

SftpResult<void> status_of(const Awaited& reply) {
  if (!reply) return std::unexpected(reply.error());
  const auto status = read_status(*reply);
  if (status.code == kStatusOk) return {};
  return std::unexpected(status_error(status.code));
}

SftpResult<std::string> handle_of(const Awaited& reply) {
  if (!reply) return std::unexpected(reply.error());
  // The handle is moved out of the local optional, not copied.
  if (auto handle = read_handle(*reply)) return std::move(*handle);
  return std::unexpected(status_error(read_status(*reply).code));
}

SftpResult<SftpAttributes> attributes_of(const Awaited& reply) {
  if (!reply) return std::unexpected(reply.error());
  if (auto attributes = read_attrs(*reply)) return *attributes;
  return std::unexpected(status_error(read_status(*reply).code));
}

}  // namespace korvelt::sftp
