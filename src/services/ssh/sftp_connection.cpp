/*
 * Opens an SFTP session to a host and carries out folder and file operations on it. `sftp_connect`
 * runs an `SftpConnector` through TCP and SSH connection, host key check, login and the SFTP
 * handshake, then moves the live session into an `SftpSession`. Folder commands send one request
 * and wait for its answer, while an open `SftpFile` keeps many reads or writes in flight on the
 * same request channel. A file only refers to that channel, so it must be gone before its session
 * is. The handshake may lower the read and write sizes that files opened later use.
 */
#include "services/ssh/sftp_connection.h"

#include <unistd.h>

#include <algorithm>
#include <deque>

#include "base/clock.h"
#include "services/keys/signing_key.h"
#include "services/ssh/client_session.h"
#include "services/ssh/host_key.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/sftp_pipelined_writer.h"
#include "services/ssh/sftp_request_channel.h"
#include "services/ssh/sftp_wire.h"
#include "services/ssh/tcp_connect.h"
#include "storage/repositories/known_hosts_repository.h"

namespace korvelt {

namespace {

using Clock = std::chrono::steady_clock;

// Reads ask for this much each, unless the server announced a lower limit.
constexpr std::uint32_t kReadRequest = 64 * 1024;
// Reads in flight at first, and at most: the window grows by one read with every full
// answer, up to 8 MiB on the way, enough for a fast link with a long round trip.
constexpr std::size_t kFirstReads = 8;
constexpr std::size_t kMostReadBytes = 8 * 1024 * 1024;
// Writes of 64 KiB, up to 4 MiB in flight: more than the server's channel window, so
// that window and not the count of writes bounds an upload.
constexpr sftp::WriteWindow kWriteWindow{64 * 1024, 64};
// Framing of a DATA reply around its bytes.
constexpr std::size_t kDataFraming = 13;
constexpr auto kGoodbyeLimit = std::chrono::milliseconds(500);

using Reply = std::expected<sftp::ReplyPacket, std::string>;

// A lost or late reply and a refusal by the server both end up as plain error text. The text comes
// from the status code; the server's own message is not passed on.
SftpResult<void> status_of(const Reply& reply) {
  if (!reply) return std::unexpected(reply.error());
  const auto status = sftp::read_status(*reply);
  if (status.code == sftp::kStatusOk) return {};
  return std::unexpected(sftp::status_text(status.code));
}

// A reply that is no handle is read as a status to explain the failure, and one that is neither
// gives "unexpected reply".
SftpResult<std::string> handle_of(const Reply& reply) {
  if (!reply) return std::unexpected(reply.error());
  if (auto handle = sftp::read_handle(*reply)) return std::move(*handle);
  return std::unexpected(sftp::status_text(sftp::read_status(*reply).code));
}

SftpResult<SftpAttributes> attributes_of(const Reply& reply) {
  if (!reply) return std::unexpected(reply.error());
  if (auto attributes = sftp::read_attrs(*reply)) return *attributes;
  return std::unexpected(sftp::status_text(sftp::read_status(*reply).code));
}

}  // namespace

struct SftpSession::Impl {
  SshSessionPtr ssh;
  HandedSocket socket;
  std::unique_ptr<SftpRequestChannel> channel;
  std::uint32_t read_request = kReadRequest;
  std::size_t write_block = kWriteWindow.block;

  // The request channel works on the SSH session, so it has to go before that session is ended.
  ~Impl() {
    channel.reset();
    end_client_session(std::move(ssh), socket, kGoodbyeLimit);
  }
};

// Reads ahead with a window of requests in flight, each at its own offset, and hands the
// bytes out in order. A short answer in the middle is asked again for the rest before
// anything after it is handed out. With the listed size the requests end exactly there,
// with one more to see the end, so a small file is read in one round trip.
struct SftpFile::Impl {
  // Owned by the session. The channel object stays where it is when the session is moved, so this
  // reference survives a move but not the session's end.
  SftpRequestChannel& channel;
  std::string handle;
  std::uint32_t chunk = kReadRequest;
  bool open = true;

  // One READ still unanswered. The queue is kept in file order, and its front is the next piece
  // the caller is due.
  struct Pending {
    std::uint32_t id;
    std::uint64_t offset;
    std::uint32_t length;
  };
  std::deque<Pending> pending;
  std::uint64_t next_offset = 0;
  // Size of the file as the caller knew it. Empty means the end is unknown, and reads simply run
  // ahead until the server reports it.
  std::optional<std::uint64_t> expected_end;
  std::size_t window = kFirstReads;
  // 128 reads at 64 KiB each; `open_for_reading` works it out again for the chunk actually used.
  std::size_t most_reads = kMostReadBytes / kReadRequest;
  bool at_end = false;
  // Holds the bytes of one answer, of which the first `handed` have already gone to the caller.
  std::string ready;
  std::size_t handed = 0;

  // Set only for files opened for writing; `close()` tells the two kinds apart by it.
  std::optional<sftp::PipelinedWriter> writer;

  Impl(SftpRequestChannel& c, std::string h) : channel(c), handle(std::move(h)) {}

  // A file dropped without `close()` still gives its handle back to the server, but nobody waits
  // for the answer, so a failed write goes unreported. Callers that need to know must call
  // `close()`.
  ~Impl() {
    if (!open) return;
    drop_reads();
    const auto id = channel.new_id();
    channel.send(id, sftp::close_request(id, handle));
    channel.forget(id);
  }

  // The requests are already sent and cannot be recalled; the channel is only told that nobody
  // will collect their answers.
  void drop_reads() {
    for (const Pending& read : pending) channel.forget(read.id);
    pending.clear();
  }

  void ask(std::uint64_t offset, std::uint32_t length, bool front = false) {
    const auto id = channel.new_id();
    channel.send(id, sftp::read_request(id, handle, offset, length));
    if (front) {
      pending.push_front({id, offset, length});
    } else {
      pending.push_back({id, offset, length});
    }
  }

  // With an expected end of 100000 and chunks of 65536, the reads are 65536 bytes at 0, 34464 at
  // 65536, and a full chunk at 100000 that should meet the end. `next_offset` is then 165536, past
  // the end, and asking stops even if the window has room.
  void request_more() {
    while (!at_end && pending.size() < window) {
      std::uint32_t length = chunk;
      if (expected_end) {
        if (next_offset > *expected_end) break;  // the read that sees the end is out
        if (next_offset < *expected_end) {
          length = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, *expected_end - next_offset));
        }
      }
      ask(next_offset, length);
      next_offset += length;
    }
  }

  SftpResult<std::size_t> hand_out(char* buffer, std::size_t size) {
    const std::size_t count = std::min(size, ready.size() - handed);
    std::copy_n(ready.data() + handed, count, buffer);
    handed += count;
    return count;
  }

  // Returns at most what is left of one answer, so a short count is normal and only 0 means the
  // end. Bytes in hand go out before `at_end` is looked at, so nothing already received is lost.
  SftpResult<std::size_t> read(char* buffer, std::size_t size) {
    while (true) {
      if (handed < ready.size()) return hand_out(buffer, size);
      if (at_end) return 0;
      request_more();
      // Taking the front of an empty queue would be undefined, so having nothing on the way counts
      // as the end.
      if (pending.empty()) return 0;
      const Pending front = pending.front();
      pending.pop_front();
      auto reply = channel.await(front.id);
      if (!reply) return std::unexpected(reply.error());
      if (auto data = sftp::read_data(*reply)) {
        // An answer longer than its request is cut to what was asked, since the bytes beyond
        // belong to the next read and would be handed out twice.
        take_data(front, data->substr(0, front.length));
        continue;
      }
      const auto status = sftp::read_status(*reply);
      // Only an end-of-file status ends the file normally; any other makes the whole read fail.
      if (status.code != sftp::kStatusEof) return std::unexpected(sftp::status_text(status.code));
      // The front is the lowest offset outstanding, so all other reads lie beyond the end and
      // their answers are of no use.
      at_end = true;
      drop_reads();
    }
  }

  void take_data(const Pending& read, std::string_view data) {
    if (data.empty()) {
      // A server that answers with nothing would be asked for ever.
      at_end = true;
      drop_reads();
      return;
    }
    // `data` points into a reply that lives only until the caller's loop goes round, so the bytes
    // are copied here.
    ready.assign(data);
    handed = 0;
    // Without an expected end, `request_more` goes back to asking full chunks from `next_offset`,
    // which continues without a gap.
    if (expected_end && read.offset >= *expected_end) expected_end.reset();  // it grew since it was listed
    // If 65536 bytes were asked at 0 and 40000 came, the remaining 25536 are asked at 40000 and
    // put at the front, ahead of later offsets that may have been answered already. Only a full
    // answer widens the window.
    if (data.size() < read.length) {
      ask(read.offset + data.size(), read.length - static_cast<std::uint32_t>(data.size()), true);
    } else if (window < most_reads) {
      ++window;
    }
  }

  // Needs a file from `open_for_writing`, as `writer` is empty otherwise. Success means the bytes
  // were taken over, not that the server has stored them: a refusal shows in a later write or in
  // `close()`.
  SftpResult<void> write(std::string_view bytes) {
    while (true) {
      if (const auto& failure = writer->failure()) return std::unexpected(sftp::status_text(failure->code));
      // `offer` says how many bytes it took. Whatever is left waits for one answer to make room,
      // so a caller is held up only while the window is full.
      bytes.remove_prefix(writer->offer(bytes, channel));
      if (bytes.empty()) return {};
      if (auto taken = take_write_answer(); !taken) return taken;
    }
  }

  SftpResult<void> take_write_answer() {
    auto reply = channel.await_any();
    if (!reply) return std::unexpected(reply.error());
    writer->take(*reply);
    return {};
  }

  SftpResult<void> close() {
    if (!open) return {};
    drop_reads();
    // Cleared before anything can fail, so the destructor does not send a second CLOSE, and
    // calling `close()` again does nothing and reports success.
    open = false;
    const auto id = channel.new_id();
    channel.send(id, sftp::close_request(id, handle));
    if (!writer) {
      channel.forget(id);  // a read file: nothing depends on the answer
      return {};
    }
    // The server handles a file's requests in order, so the CLOSE goes right behind the
    // last writes instead of a round trip after their answers.
    std::optional<Reply> closed;
    // Both are needed: the answer to the CLOSE, and an answer to each write still out. The id
    // sorts them, so the writer never sees the reply to the CLOSE.
    while (!closed || !writer->settled()) {
      auto reply = channel.await_any();
      if (!reply) return std::unexpected(reply.error());
      if (reply->id == id) {
        closed = std::move(reply);
      } else {
        writer->take(*reply);
      }
    }
    // A failed write is reported ahead of the CLOSE status, because a file can close without error
    // and still lack data.
    if (const auto& failure = writer->failure()) return std::unexpected(sftp::status_text(failure->code));
    return status_of(*closed);
  }
};

// The special members are defined here, where `Impl` is a complete type that `unique_ptr` can
// delete. A file that has been moved from holds no `Impl` and may only be assigned to or
// destroyed.
SftpFile::SftpFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SftpFile::SftpFile(SftpFile&&) noexcept = default;
SftpFile& SftpFile::operator=(SftpFile&&) noexcept = default;
SftpFile::~SftpFile() = default;

SftpResult<std::size_t> SftpFile::read(char* buffer, std::size_t size) { return impl_->read(buffer, size); }
SftpResult<void> SftpFile::write(std::string_view bytes) { return impl_->write(bytes); }
SftpResult<void> SftpFile::close() { return impl_->close(); }

SftpSession::SftpSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SftpSession::SftpSession(SftpSession&&) noexcept = default;
SftpSession& SftpSession::operator=(SftpSession&&) noexcept = default;
SftpSession::~SftpSession() = default;

// Reads batches of names until the server reports the end or there are more than `most`. Batches
// are kept whole and "." and ".." stay in, so the result can hold more than `most` names;
// `complete` tells whether the end was reached.
SftpResult<SftpFolder> SftpSession::list_folder(const std::string& path, std::size_t most) {
  SftpRequestChannel& channel = *impl_->channel;
  auto handle = handle_of(channel.call([&](std::uint32_t id) { return sftp::opendir_request(id, path); }));
  if (!handle) return std::unexpected(handle.error());
  SftpFolder folder;
  folder.complete = false;
  std::size_t others = 0;
  std::optional<std::string> error;
  // "." and ".." come once each; any name beyond counts against the limit.
  while (others <= most && folder.names.size() <= most + 2) {
    auto reply = channel.call([&](std::uint32_t id) { return sftp::readdir_request(id, *handle); });
    if (!reply) {
      // Kept instead of returned at once, so that the folder handle is still closed below.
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
    for (SftpName& name : *names) {
      if (name.name != "." && name.name != "..") ++others;
      folder.names.push_back(std::move(name));
    }
  }
  auto closed = status_of(channel.call([&](std::uint32_t id) { return sftp::close_request(id, *handle); }));
  if (error) return std::unexpected(*error);
  // A failed close spoils a listing that reached its end, while one stopped by the limit is
  // returned regardless.
  if (!closed && folder.complete) return std::unexpected(closed.error());
  return folder;
}

// Follows a symbolic link to its target; `lstat` describes the link itself.
SftpResult<SftpAttributes> SftpSession::stat(const std::string& path) {
  return attributes_of(impl_->channel->call([&](std::uint32_t id) { return sftp::stat_request(id, path); }));
}

SftpResult<SftpAttributes> SftpSession::lstat(const std::string& path) {
  return attributes_of(impl_->channel->call([&](std::uint32_t id) { return sftp::lstat_request(id, path); }));
}

SftpResult<void> SftpSession::make_folder(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::mkdir_request(id, path, 0777); }));
}

SftpResult<void> SftpSession::remove_folder(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::rmdir_request(id, path); }));
}

SftpResult<void> SftpSession::remove_file(const std::string& path) {
  return status_of(impl_->channel->call([&](std::uint32_t id) { return sftp::remove_request(id, path); }));
}

// `expected_size` only shapes the requests and need not be right: a file that grew is read on past
// it, and one that shrank ends at the server's end-of-file.
SftpResult<SftpFile> SftpSession::open_for_reading(const std::string& path, std::optional<std::uint64_t> expected_size) {
  SftpRequestChannel& channel = *impl_->channel;
  auto handle = handle_of(channel.call(
      [&](std::uint32_t id) { return sftp::open_request(id, path, sftp::kOpenRead, std::nullopt); }));
  if (!handle) return std::unexpected(handle.error());
  auto impl = std::make_unique<SftpFile::Impl>(channel, std::move(*handle));
  impl->chunk = impl_->read_request;
  // Smaller chunks get more reads for the same 8 MiB: 128 at 64 KiB, 256 at 32 KiB. The chunk is
  // never 0, since the handshake passes over limits of 0.
  impl->most_reads = std::max<std::size_t>(kFirstReads, kMostReadBytes / impl->chunk);
  impl->expected_end = expected_size;
  // Counts the framing as well, so 128 reads of 64 KiB come to 8390272 bytes rather than an even 8
  // MiB.
  channel.want_window(impl->most_reads * (impl->chunk + kDataFraming));
  return SftpFile(std::move(impl));
}

// An existing file is emptied by the open itself, before the first write and even if none follows.
SftpResult<SftpFile> SftpSession::open_for_writing(const std::string& path) {
  SftpRequestChannel& channel = *impl_->channel;
  auto handle = handle_of(channel.call([&](std::uint32_t id) {
    return sftp::open_request(id, path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate, 0666);
  }));
  if (!handle) return std::unexpected(handle.error());
  auto impl = std::make_unique<SftpFile::Impl>(channel, std::move(*handle));
  // The count of writes stays at 64 when the server's limits shrink the block, so blocks of 32 KiB
  // mean 2 MiB in flight instead of 4.
  impl->writer.emplace(impl->handle, sftp::WriteWindow{impl_->write_block, kWriteWindow.in_flight});
  return SftpFile(std::move(impl));
}

namespace {

class SftpConnector {
 public:
  // Pool and host are held by reference and must outlive the connector; the credentials are its
  // own.
  SftpConnector(const db::DbPool& pool, const Host& host, ResolvedAuth auth, const SftpTimings& timings)
      : pool_(pool), host_(host), auth_(std::move(auth)), timings_(timings),
        address_(format_host_port(host.address, host.port)) {}

  // A connection that did not become a session is closed here.
  ~SftpConnector() { end_client_session(std::move(ssh_), socket_, kGoodbyeLimit); }

  // To be run once, as a successful run moves the session out. The steps depend on their order:
  // the host key is accepted inside `connect()`, before any credentials are sent.
  Result<SftpSession> run() {
    if (auto connected = connect(); !connected) return fail(std::move(connected.error()));
    // Replaces what was left of the connect limit: from here each blocking call may take up to the
    // inactivity limit.
    set_blocking_time_limit(ssh_.get(), timings_.inactivity_limit);
    if (auto logged_in = authenticate(); !logged_in) return fail(std::move(logged_in.error()));
    // The login was the last step to need the credentials, so they are let go before the
    // long-lived session begins.
    auth_ = ResolvedAuth{};
    return start_sftp();
  }

 private:
  // For messages only; lookups among the known hosts use `address_`.
  std::string shown() const { return host_.address + ":" + std::to_string(host_.port); }

  AppError timed_out() const { return AppError::setup("Connection to " + shown() + " timed out."); }

  AppError connect_error(const std::string& detail) const {
    return AppError::setup("Could not connect to " + shown() + ": " + detail +
                           ". If the host key changed, remove it from Known Hosts and reconnect via terminal SSH.");
  }

  Result<void> connect() {
    // One deadline covers both the TCP connection and the SSH handshake, so a slow first part
    // leaves less time for the second.
    const auto deadline = Clock::now() + timings_.connect_limit;
    auto socket = tcp_connect(host_.address, host_.port, deadline);
    if (!socket) return fail(socket.error().timed_out ? timed_out() : connect_error(socket.error().detail));
    // This first look only helps to choose which host key algorithms to prefer. If it fails an
    // empty list is used, while the actual check reads the keys again and does insist on getting
    // them.
    auto stored = find_known_hosts_by_address(pool_, address_);
    ensure_libssh_initialised();
    ssh_.reset(ssh_new());
    const int fd = socket->release();
    // Noted right after the socket is released and before the next check, so the destructor has it
    // when a later step fails.
    socket_ = note_handed_socket(fd);
    const std::string host_keys = host_key_algorithm_preference(stored ? *stored : std::vector<KnownHost>{});
    if (!ssh_ || !configure_client_session(ssh_.get(), {host_.address, host_.port, host_.username, host_keys}, fd)) {
      return fail(connect_error(ssh_ ? ssh_error_text(ssh_.get()) : "out of memory"));
    }
    // With a limit of 10 seconds of which TCP took 3, the SSH handshake gets 7.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(timed_out());
    // The extra 50 ms let the deadline pass before libssh gives up, so the clock check after a
    // failure can tell a timeout from another error.
    set_blocking_time_limit(ssh_.get(), left + std::chrono::milliseconds(50));
    if (ssh_connect(ssh_.get()) != SSH_OK) {
      if (Clock::now() >= deadline) return fail(timed_out());
      return fail(connect_error(ssh_error_text(ssh_.get())));
    }
    return check_host_key();
  }

  // Decided against the trusted keys alone: nobody is asked, an unknown key is refused.
  Result<void> check_host_key() {
    auto key = read_server_key(ssh_.get());
    if (!key) return fail(connect_error(key.error().message));
    auto stored = find_known_hosts_by_address(pool_, address_);
    if (!stored) return fail(connect_error("the trusted host keys could not be read"));
    // A host with no stored key gets an error of its own kind, so callers can tell it from a key
    // that differs.
    if (stored->empty()) return fail(AppError::host_key(kSftpUnknownHostKey));
    // Algorithm and fingerprint must match in the same row. A host may have several rows, and one
    // match is enough.
    const bool known = std::any_of(stored->begin(), stored->end(), [&](const KnownHost& row) {
      return row.algorithm == key->algorithm && row.fingerprint == key->fingerprint;
    });
    if (!known) return fail(connect_error("the server's host key does not match the trusted key"));
    // Reached only with a key that is already trusted. The result is ignored and an unreadable
    // clock becomes 0, so trouble with this record does not stop the connection.
    const auto now = now_unix_seconds();
    (void)known_hosts_check_and_record(
        pool_, KnownHostEntry{new_uuid(), address_, key->algorithm, key->fingerprint, key->key_type, now ? *now : 0});
    return {};
  }

  // A blocking login that met the inactivity limit answers "again": the server fell
  // silent, which is no refusal of the credentials.
  std::optional<std::string> auth_error(int rc) const {
    if (rc == SSH_AUTH_AGAIN) return no_answer_text(timings_.inactivity_limit);
    if (rc == SSH_AUTH_ERROR) return ssh_error_text(ssh_.get());
    // Nothing here means the server did answer and did not let the user in; the caller words that
    // refusal itself.
    return std::nullopt;
  }

  // Tries the one method the host is set up for, with no fallback to another. A missing secret is
  // reported before anything is sent.
  Result<void> authenticate() {
    const std::string quoted_user = "\"" + host_.username + "\"";
    if (auth_.method == AuthMethod::kPassword) {
      if (!auth_.password) return fail(AppError::validation("Password is required for SFTP on this host."));
      // The null user name makes libssh use the one set when the session was configured.
      const int rc = ssh_userauth_password(ssh_.get(), nullptr, auth_.password->c_str());
      if (rc == SSH_AUTH_SUCCESS) return {};
      if (const auto error = auth_error(rc)) return fail(AppError::setup("SSH auth failed: " + *error));
      return fail(AppError::setup("SSH password auth failed for user " + quoted_user + "."));
    }
    if (!auth_.private_key) return fail(AppError::validation("Private key is required for SFTP on this host."));
    // Decoded before the login request, so an unreadable key gives its own error and not a refusal
    // by the server.
    auto key = decode_signing_key(*auth_.private_key);
    if (!key) return fail(std::move(key.error()));
    const int rc = ssh_userauth_publickey(ssh_.get(), nullptr, key->get());
    if (rc == SSH_AUTH_SUCCESS) return {};
    if (const auto error = auth_error(rc)) return fail(AppError::setup("SSH key auth failed: " + *error));
    return fail(AppError::setup("SSH key auth failed for user " + quoted_user +
                                ". Confirm the key saved in Key Manager is authorized on this host."));
  }

  // Opening the channel and starting the subsystem still block, under the inactivity limit set in
  // `run()`. Only then does the session stop blocking and the request channel take over.
  Result<SftpSession> start_sftp() {
    SshChannelPtr channel(ssh_channel_new(ssh_.get()));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) {
      return fail(AppError::setup("Could not open SSH channel: " + ssh_error_text(ssh_.get())));
    }
    if (ssh_channel_request_subsystem(channel.get(), "sftp") != SSH_OK) {
      return fail(AppError::setup("Could not start SFTP subsystem: " + ssh_error_text(ssh_.get())));
    }
    // From here on every wait is ours, under the request limit.
    ssh_set_blocking(ssh_.get(), 0);
    auto impl = std::make_unique<SftpSession::Impl>();
    impl->channel = std::make_unique<SftpRequestChannel>(ssh_.get(), std::move(channel), timings_.request_limit);
    if (auto started = handshake(*impl); !started) {
      // The SSH session still belongs to the connector at this point, so the channel is released
      // while that session is alive.
      impl->channel.reset();
      return fail(AppError::setup("Could not initialise SFTP session: " + started.error()));
    }
    // Ownership moves only after the handshake has succeeded. `socket_` is cleared along with it,
    // or the connector's destructor would end the connection just handed over.
    impl->ssh = std::move(ssh_);
    impl->socket = socket_;
    socket_ = {};
    return SftpSession(std::move(impl));
  }

  // The version exchange, and the server's limits when it announces them.
  static SftpResult<void> handshake(SftpSession::Impl& session) {
    SftpRequestChannel& channel = *session.channel;
    auto version = channel.start();
    if (!version) return std::unexpected(version.error());
    const auto announced = sftp::read_version(*version);
    if (!announced) return std::unexpected(std::string("unexpected reply"));
    // Without the announcement nothing is asked, and the built-in sizes of 64 KiB stay.
    if (!announced->announces(sftp::kLimitsExtension, "1")) return {};
    auto reply = channel.call([](std::uint32_t id) { return sftp::limits_request(id); });
    if (!reply) return std::unexpected(reply.error());
    // A server that answers but gives no readable limits keeps the built-in sizes too; only a
    // missing reply makes the handshake fail.
    if (const auto limits = sftp::read_limits(*reply)) {
      // Room for the framing of a request or reply around its bytes.
      constexpr std::uint64_t kFraming = 1024;
      if (limits->read_length > 0) {
        session.read_request = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadRequest, limits->read_length));
      }
      if (limits->write_length > 0) {
        session.write_block = static_cast<std::size_t>(std::min<std::uint64_t>(session.write_block, limits->write_length));
      }
      // Limits only ever lower the sizes. A packet length of 34000 leaves 32976 for data, and both
      // sizes drop to that. Requiring more than the framing keeps the subtraction from wrapping
      // and the sizes from becoming 0.
      if (limits->packet_length > kFraming) {
        const auto payload = limits->packet_length - kFraming;
        session.read_request = static_cast<std::uint32_t>(std::min<std::uint64_t>(session.read_request, payload));
        session.write_block = static_cast<std::size_t>(std::min<std::uint64_t>(session.write_block, payload));
      }
    }
    return {};
  }

  const db::DbPool& pool_;
  const Host& host_;
  ResolvedAuth auth_;
  SftpTimings timings_;
  std::string address_;
  SshSessionPtr ssh_;
  HandedSocket socket_;
};

}  // namespace

// The connector lives only for this expression: on failure its destructor closes what was opened,
// and on success there is nothing left in it to close.
Result<SftpSession> sftp_connect(const db::DbPool& pool, const Host& host, ResolvedAuth auth,
                                 const SftpTimings& timings) {
  return SftpConnector(pool, host, std::move(auth), timings).run();
}

}  // namespace korvelt
