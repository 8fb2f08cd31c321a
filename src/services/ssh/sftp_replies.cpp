/*
 * Sorts a reply into a value or an error text: a failed call passes its own error on, and a reply
 * of the wrong kind is read as a status.
 */
#include "services/ssh/sftp_replies.h"

namespace korvelt::sftp {

SftpResult<void> status_of(const Awaited& reply) {
  if (!reply) return std::unexpected(reply.error());
  const auto status = read_status(*reply);
  if (status.code == kStatusOk) return {};
  return std::unexpected(status_text(status.code));
}

SftpResult<std::string> handle_of(const Awaited& reply) {
  if (!reply) return std::unexpected(reply.error());
  // Even an OK status fails here, because the caller needs a handle.
  if (auto handle = read_handle(*reply)) return std::move(*handle);
  return std::unexpected(status_text(read_status(*reply).code));
}

SftpResult<SftpAttributes> attributes_of(const Awaited& reply) {
  if (!reply) return std::unexpected(reply.error());
  if (auto attributes = read_attrs(*reply)) return *attributes;
  return std::unexpected(status_text(read_status(*reply).code));
}

}  // namespace korvelt::sftp
