/*
 * Turns each session operation into a request on the session's channel and the reply into a
 * result. The channel supplies the request id to a lambda that builds the packet, and status_of,
 * handle_of or attributes_of reads the answer. Calls with one reply end there. list_folder keeps a
 * remote handle across several requests and closes it itself, while the open calls pass their
 * handle on to the SftpFile they return.
 */
#include "services/ssh/sftp_connection.h"

#include "services/ssh/sftp_open_file.h"
#include "services/ssh/sftp_replies.h"
#include "services/ssh/sftp_session_impl.h"
#include "services/ssh/sftp_wire.h"

namespace korvelt {

using sftp::attributes_of;
using sftp::handle_of;
using sftp::status_of;

SftpSession::SftpSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SftpSession::SftpSession(SftpSession&&) noexcept = default;
SftpSession& SftpSession::operator=(SftpSession&&) noexcept = default;
// Destroying or moving impl_ needs the complete Impl, so these members are defined here, after
// sftp_session_impl.h.
SftpSession::~SftpSession() = default;

SftpResult<SftpFolder> SftpSession::list_folder(const std::string& path, std::size_t most) {
  SftpRequestChannel& channel = *impl_->channel;
  auto handle = handle_of(channel.call([&](std::uint32_t id) { return sftp::opendir_request(id, path); }));
  if (!handle) return std::unexpected(handle.error());
  SftpFolder folder;
  // Stays false unless the server reports the end of the folder. With most = 100, reading stops
  // once 101 real names are in, and the caller sees a partial list. Exactly 100 names lead to one
  // more request, which can still find the end.
  folder.complete = false;
  std::size_t others = 0;
  std::optional<std::string> error;
  // "." and ".." come once each; any name beyond counts against the limit.
  while (others <= most && folder.names.size() <= most + 2) {
    auto reply = channel.call([&](std::uint32_t id) { return sftp::readdir_request(id, *handle); });
    if (!reply) {
      error = reply.error();
      break;
    }
    auto names = sftp::read_names(*reply);
    if (!names) {
      const auto status = sftp::read_status(*reply);
      if (status.code == sftp::kStatusEof) {
        folder.complete = true;
      } else {
        error = sftp::status_text(status.code);
      }
      break;
    }
    // A reply is taken whole, so the result can hold more than the limit, and "." and ".." stay in
    // it.
    for (SftpName& name : *names) {
      if (name.name != "." && name.name != "..") ++others;
      folder.names.push_back(std::move(name));
    }
  }
  // The handle is closed after a failed read too, so it does not stay open on the server.
  auto closed = status_of(channel.call([&](std::uint32_t id) { return sftp::close_request(id, *handle); }));
  if (error) return std::unexpected(*error);
  // A read error has priority over a close error. For a list cut short by the limit, a failed
  // close is ignored.
  if (!closed && folder.complete) return std::unexpected(closed.error());
  return folder;
}

SftpResult<SftpAttributes> SftpSession::stat(const std::string& path) {
  return attributes_of(impl_->channel->call([&](std::uint32_t id) { return sftp::stat_request(id, path); }));
}

SftpResult<SftpAttributes> SftpSession::lstat(const std::string& path) {
  return attributes_of(impl_->channel->call([&](std::uint32_t id) { return sftp::lstat_request(id, path); }));
}

SftpResult<void> SftpSession::make_folder(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::mkdir_request(id, path, sftp::kNewFolderMode); }));
}

SftpResult<void> SftpSession::remove_folder(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::rmdir_request(id, path); }));
}

SftpResult<void> SftpSession::remove_file(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::remove_request(id, path); }));
}

SftpResult<SftpFile> SftpSession::open_for_reading(const std::string& path, std::optional<std::uint64_t> expected_size) {
  SftpRequestChannel& channel = *impl_->channel;
  auto handle = handle_of(channel.call(
      [&](std::uint32_t id) { return sftp::open_request(id, path, sftp::kOpenRead, std::nullopt); }));
  if (!handle) return std::unexpected(handle.error());
  return sftp_file_for_reading(channel, std::move(*handle), impl_->read_request, expected_size);
}

SftpResult<SftpFile> SftpSession::open_for_writing(const std::string& path) {
  SftpRequestChannel& channel = *impl_->channel;
  auto handle = handle_of(
      channel.call([&](std::uint32_t id) { return sftp::open_for_write_request(id, path, sftp::kNewFileMode); }));
  if (!handle) return std::unexpected(handle.error());
  return sftp_file_for_writing(channel, std::move(*handle), impl_->write_block);
}

}  // namespace korvelt
