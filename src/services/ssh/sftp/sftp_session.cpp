/*
 * Turns folder and file operations into SFTP requests on the session's shared channel, and their
 * replies into values or errors. Single operations queue one request and wait for its reply; the
 * batch forms queue a request for each path before they wait for the first reply. Opening a file
 * passes the channel and the server's handle on to an SftpFile. A listing needs several replies in
 * turn, so it puts one deadline over them all and has to lift it again before it returns.
 */
#include "services/ssh/sftp/sftp_connection.h"

#include "services/ssh/sftp/sftp_open_file.h"
#include "services/ssh/sftp/sftp_replies.h"
#include "services/ssh/sftp/sftp_session_impl.h"
#include "services/ssh/sftp/sftp_wire.h"

namespace korvelt {

using sftp::attributes_of;
using sftp::handle_of;
using sftp::status_of;

SftpSession::SftpSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, because deleting it through a unique_ptr needs
// its definition. A moved-from session must not be used: the calls below dereference impl_
// unchecked.
SftpSession::SftpSession(SftpSession&&) noexcept = default;
SftpSession& SftpSession::operator=(SftpSession&&) noexcept = default;
SftpSession::~SftpSession() = default;

namespace {

// Each reply adds at least one name, so the rounds are bounded by the names wanted.
SftpResult<SftpFolder> read_folder(SftpRequestChannel& channel, const std::string& handle, std::size_t most) {
  SftpFolder folder;
  // Stays false when the loop stops at the limit, which tells the caller that names may be
  // missing. With `most` 2, a reply of ".", "..", "a", "b" leads to another round, and an
  // end-of-file there makes the listing complete; a further "c" brings `others` to 3 and ends the
  // loop incomplete. A reply is appended whole, so more than `most` names can come back.
  folder.complete = false;
  std::size_t others = 0;
  // "." and ".." come once each; any name beyond counts against the limit.
  for (std::size_t round = 0; round <= most + 2 && others <= most && folder.names.size() <= most + 2; ++round) {
    auto reply = channel.call([&](std::uint32_t id) { return sftp::readdir_request(id, handle); });
    if (!reply) return std::unexpected(reply.error());
    auto names = sftp::read_names(*reply);
    // A reply without names is read as a status: end-of-file is the normal end of a folder, and
    // another code fails the listing, dropping the names gathered so far.
    if (!names) {
      const auto status = sftp::read_status(*reply);
      if (status.code != sftp::kStatusEof) return std::unexpected(sftp::status_error(status.code));
      folder.complete = true;
      break;
    }
    if (names->empty()) {  // asked again, such a server might answer the same for ever
      folder.complete = true;
      break;
    }
    for (SftpName& name : *names) {
      if (name.name != "." && name.name != "..") ++others;
      folder.names.push_back(std::move(name));
    }
  }
  return folder;
}

// Every request goes out before the first answer is awaited: one round trip for them all.
template <typename Build, typename Read>
auto each_at_once(SftpRequestChannel& channel, const std::vector<std::string>& paths, Build build, Read read) {
  std::vector<std::uint32_t> ids;
  ids.reserve(paths.size());
  for (const std::string& path : paths) {
    ids.push_back(channel.new_id());
    channel.send(ids.back(), build(ids.back(), path));
  }
  // The await inside decltype is never run; it only names the type that `read` returns.
  std::vector<decltype(read(channel.await(0)))> answers;
  answers.reserve(ids.size());
  // Awaited in the order of the paths, so answers[i] belongs to paths[i] even if replies arrive in
  // another order. A failed answer is stored like the others and does not end the loop.
  for (const std::uint32_t id : ids) answers.push_back(read(channel.await(id)));
  return answers;
}

}  // namespace

SftpResult<SftpFolder> SftpSession::list_folder(const std::string& path, std::size_t most) {
  SftpRequestChannel& channel = *impl_->channel;
  // One deadline spans the open, each read and the close. Passing it fails the channel for good,
  // so later calls on this session fail too.
  channel.bound(SftpRequestChannel::Clock::now() + impl_->listing_limit,
                "the folder was not listed within " + duration_text(impl_->listing_limit));
  auto handle = handle_of(channel.call([&](std::uint32_t id) { return sftp::opendir_request(id, path); }));
  if (!handle) {
    // Left in place, the bound would cut off later, unrelated calls on the same channel.
    channel.unbound();
    return std::unexpected(handle.error());
  }
  auto folder = read_folder(channel, *handle, most);
  // Sent even after a failed read, so the server can release the handle.
  auto closed = status_of(channel.call([&](std::uint32_t id) { return sftp::close_request(id, *handle); }));
  channel.unbound();
  // A read error takes precedence over a close error, and has to be ruled out before `folder` is
  // dereferenced below. A failed close spoils only a complete listing; one cut short at the limit
  // is returned regardless.
  if (!folder) return folder;
  if (!closed && folder->complete) return std::unexpected(closed.error());
  return folder;
}

SftpResult<SftpAttributes> SftpSession::stat(const std::string& path) {
  return attributes_of(impl_->channel->call([&](std::uint32_t id) { return sftp::stat_request(id, path); }));
}

// Describes a symbolic link itself, where `stat` follows it to its target.
SftpResult<SftpAttributes> SftpSession::lstat(const std::string& path) {
  return attributes_of(impl_->channel->call([&](std::uint32_t id) { return sftp::lstat_request(id, path); }));
}

SftpResult<void> SftpSession::make_folder(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::mkdir_request(id, path, sftp::kNewFolderMode); }));
}

std::vector<SftpResult<void>> SftpSession::make_folders(const std::vector<std::string>& paths) {
  return each_at_once(
      *impl_->channel, paths,
      [](std::uint32_t id, const std::string& path) { return sftp::mkdir_request(id, path, sftp::kNewFolderMode); },
      [](const SftpRequestChannel::Awaited& reply) { return status_of(reply); });
}

std::vector<SftpResult<SftpAttributes>> SftpSession::stat_each(const std::vector<std::string>& paths) {
  return each_at_once(
      *impl_->channel, paths, [](std::uint32_t id, const std::string& path) { return sftp::stat_request(id, path); },
      [](const SftpRequestChannel::Awaited& reply) { return attributes_of(reply); });
}

SftpResult<void> SftpSession::remove_folder(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::rmdir_request(id, path); }));
}

SftpResult<void> SftpSession::remove_file(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::remove_request(id, path); }));
}

SftpResult<SftpFile> SftpSession::open_for_reading(const std::string& path, std::optional<std::uint64_t> expected_size) {
  auto handle = handle_of(impl_->channel->call(
      [&](std::uint32_t id) { return sftp::open_request(id, path, sftp::kOpenRead, std::nullopt); }));
  if (!handle) return std::unexpected(handle.error());
  // The file takes over the handle and reads in pieces of the size agreed with the server.
  return sftp_file_for_reading(impl_->channel, std::move(*handle), impl_->sizes.read_request, expected_size);
}

SftpResult<SftpFile> SftpSession::open_for_writing(const std::string& path) {
  auto handle = handle_of(impl_->channel->call(
      [&](std::uint32_t id) { return sftp::open_for_write_request(id, path, sftp::kNewFileMode); }));
  if (!handle) return std::unexpected(handle.error());
  return sftp_file_for_writing(impl_->channel, std::move(*handle), impl_->sizes.write_block);
}

}  // namespace korvelt
