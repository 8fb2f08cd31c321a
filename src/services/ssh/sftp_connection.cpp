#include "services/ssh/sftp_connection.h"

#include <fcntl.h>
#include <libssh/sftp.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "app/clock.h"
#include "services/keys/signing_key.h"
#include "services/ssh/client_session.h"
#include "services/ssh/host_key.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/tcp_connect.h"
#include "storage/repositories/known_hosts_repository.h"

namespace korvelt {

namespace {

using Clock = std::chrono::steady_clock;

// Each read request asks for this much; OpenSSH serves up to 256 KiB per request.
constexpr std::uint32_t kReadRequest = 65536;

std::string status_text(int code) {
  switch (code) {
    case SSH_FX_EOF: return "end of file";
    case SSH_FX_NO_SUCH_FILE: return "No such file";
    case SSH_FX_PERMISSION_DENIED: return "Permission denied";
    case SSH_FX_FAILURE: return "Failure";
    case SSH_FX_BAD_MESSAGE: return "Bad message";
    case SSH_FX_NO_CONNECTION: return "No connection";
    case SSH_FX_CONNECTION_LOST: return "Connection lost";
    case SSH_FX_OP_UNSUPPORTED: return "Operation unsupported";
    case SSH_FX_INVALID_HANDLE: return "Invalid handle";
    case SSH_FX_NO_SUCH_PATH: return "No such path";
    case SSH_FX_FILE_ALREADY_EXISTS: return "File already exists";
    case SSH_FX_WRITE_PROTECT: return "Write protected";
    case SSH_FX_NO_MEDIA: return "No media";
    default: return "SFTP status " + std::to_string(code);
  }
}

// The server's status when it answered one, else the connection's failure.
std::string sftp_error_text(sftp_session sftp) {
  const int code = sftp_get_error(sftp);
  if (code != SSH_FX_OK) return status_text(code);
  return ssh_error_text(sftp->session);
}

SftpAttributes attributes_of(sftp_attributes attributes) {
  SftpAttributes out;
  if ((attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) != 0) out.permissions = attributes->permissions;
  if ((attributes->flags & SSH_FILEXFER_ATTR_SIZE) != 0) out.size = attributes->size;
  return out;
}

struct SftpFree {
  void operator()(sftp_session sftp) const { sftp_free(sftp); }
};
using SftpPtr = std::unique_ptr<std::remove_pointer_t<sftp_session>, SftpFree>;

}  // namespace

struct SftpSession::Impl {
  SshSessionPtr ssh;
  SftpPtr sftp;

  ~Impl() {
    sftp.reset();  // closes the channel
    if (ssh) ssh_disconnect(ssh.get());
  }
};

// Reads ahead with several requests in flight, each at its own offset. A short answer in
// the middle leaves a gap that is read again before anything after it is handed out.
struct SftpFile::Impl {
  sftp_session sftp = nullptr;
  sftp_file file = nullptr;
  std::size_t read_ahead = 1;

  struct Pending {
    std::uint32_t id;
    std::uint64_t offset;
    std::uint32_t length;
  };
  std::deque<Pending> pending;
  std::uint64_t next_offset = 0;
  std::uint64_t gap_offset = 0;
  std::uint32_t gap_length = 0;
  bool at_end = false;

  ~Impl() {
    if (file != nullptr) sftp_close(file);
  }

  SftpResult<void> request_more() {
    while (!at_end && pending.size() < read_ahead) {
      if (sftp_seek64(file, next_offset) != 0) return std::unexpected(sftp_error_text(sftp));
      const int id = sftp_async_read_begin(file, kReadRequest);
      if (id < 0) return std::unexpected(sftp_error_text(sftp));
      pending.push_back({static_cast<std::uint32_t>(id), next_offset, kReadRequest});
      next_offset += kReadRequest;
    }
    return {};
  }

  SftpResult<std::size_t> read_gap(char* buffer, std::size_t size) {
    if (sftp_seek64(file, gap_offset) != 0) return std::unexpected(sftp_error_text(sftp));
    const ssize_t got = sftp_read(file, buffer, std::min<std::size_t>(size, gap_length));
    if (got < 0) return std::unexpected(sftp_error_text(sftp));
    if (got == 0) return finish();
    gap_offset += static_cast<std::uint64_t>(got);
    gap_length -= static_cast<std::uint32_t>(got);
    return static_cast<std::size_t>(got);
  }

  // The end: answers still in flight are dropped with the handle.
  SftpResult<std::size_t> finish() {
    at_end = true;
    pending.clear();
    gap_length = 0;
    return 0;
  }

  SftpResult<std::size_t> read(char* buffer, std::size_t size) {
    if (gap_length > 0) return read_gap(buffer, size);
    if (auto requested = request_more(); !requested) return std::unexpected(requested.error());
    if (pending.empty()) return 0;
    const Pending next = pending.front();
    pending.pop_front();
    std::string scratch;
    char* into = buffer;
    if (size < next.length) {
      scratch.resize(next.length);
      into = scratch.data();
    }
    const int got = sftp_async_read(file, into, next.length, next.id);
    if (got < 0) return std::unexpected(sftp_error_text(sftp));
    if (got == 0) return finish();
    std::size_t handed = static_cast<std::size_t>(got);
    if (into != buffer) {
      handed = std::min(handed, size);
      std::copy(into, into + handed, buffer);
    }
    if (handed < next.length) {
      gap_offset = next.offset + handed;
      gap_length = next.length - static_cast<std::uint32_t>(handed);
    }
    return handed;
  }
};

SftpFile::SftpFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SftpFile::SftpFile(SftpFile&&) noexcept = default;
SftpFile& SftpFile::operator=(SftpFile&&) noexcept = default;
SftpFile::~SftpFile() = default;

SftpResult<std::size_t> SftpFile::read(char* buffer, std::size_t size) { return impl_->read(buffer, size); }

SftpResult<void> SftpFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = sftp_write(impl_->file, bytes.data(), bytes.size());
    if (put < 0) return std::unexpected(sftp_error_text(impl_->sftp));
    if (put == 0) return std::unexpected(std::string("the server accepted no bytes"));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

SftpResult<void> SftpFile::close() {
  sftp_file file = std::exchange(impl_->file, nullptr);
  if (file == nullptr) return {};
  impl_->pending.clear();
  if (sftp_close(file) != SSH_NO_ERROR) return std::unexpected(sftp_error_text(impl_->sftp));
  return {};
}

SftpSession::SftpSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SftpSession::SftpSession(SftpSession&&) noexcept = default;
SftpSession& SftpSession::operator=(SftpSession&&) noexcept = default;
SftpSession::~SftpSession() = default;

SftpResult<std::vector<SftpName>> SftpSession::list_folder(const std::string& path) {
  sftp_session sftp = impl_->sftp.get();
  sftp_dir dir = sftp_opendir(sftp, path.c_str());
  if (dir == nullptr) return std::unexpected(sftp_error_text(sftp));
  std::vector<SftpName> names;
  while (sftp_attributes item = sftp_readdir(sftp, dir)) {
    names.push_back({item->name != nullptr ? item->name : "", attributes_of(item)});
    sftp_attributes_free(item);
  }
  const bool complete = sftp_dir_eof(dir) != 0;
  std::string error = complete ? std::string{} : sftp_error_text(sftp);
  if (sftp_closedir(dir) != SSH_NO_ERROR && complete) error = sftp_error_text(sftp);
  if (!error.empty()) return std::unexpected(error);
  return names;
}

SftpResult<SftpAttributes> SftpSession::stat(const std::string& path) {
  sftp_attributes found = sftp_stat(impl_->sftp.get(), path.c_str());
  if (found == nullptr) return std::unexpected(sftp_error_text(impl_->sftp.get()));
  const SftpAttributes out = attributes_of(found);
  sftp_attributes_free(found);
  return out;
}

SftpResult<SftpAttributes> SftpSession::lstat(const std::string& path) {
  sftp_attributes found = sftp_lstat(impl_->sftp.get(), path.c_str());
  if (found == nullptr) return std::unexpected(sftp_error_text(impl_->sftp.get()));
  const SftpAttributes out = attributes_of(found);
  sftp_attributes_free(found);
  return out;
}

SftpResult<void> SftpSession::make_folder(const std::string& path) {
  if (sftp_mkdir(impl_->sftp.get(), path.c_str(), 0777) != 0) return std::unexpected(sftp_error_text(impl_->sftp.get()));
  return {};
}

SftpResult<void> SftpSession::remove_folder(const std::string& path) {
  if (sftp_rmdir(impl_->sftp.get(), path.c_str()) != 0) return std::unexpected(sftp_error_text(impl_->sftp.get()));
  return {};
}

SftpResult<void> SftpSession::remove_file(const std::string& path) {
  if (sftp_unlink(impl_->sftp.get(), path.c_str()) != 0) return std::unexpected(sftp_error_text(impl_->sftp.get()));
  return {};
}

SftpResult<SftpFile> SftpSession::open_for_reading(const std::string& path, std::size_t read_ahead) {
  sftp_file file = sftp_open(impl_->sftp.get(), path.c_str(), O_RDONLY, 0);
  if (file == nullptr) return std::unexpected(sftp_error_text(impl_->sftp.get()));
  auto impl = std::make_unique<SftpFile::Impl>();
  impl->sftp = impl_->sftp.get();
  impl->file = file;
  impl->read_ahead = std::max<std::size_t>(1, read_ahead);
  return SftpFile(std::move(impl));
}

SftpResult<SftpFile> SftpSession::open_for_writing(const std::string& path) {
  sftp_file file = sftp_open(impl_->sftp.get(), path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (file == nullptr) return std::unexpected(sftp_error_text(impl_->sftp.get()));
  auto impl = std::make_unique<SftpFile::Impl>();
  impl->sftp = impl_->sftp.get();
  impl->file = file;
  return SftpFile(std::move(impl));
}

namespace {

class SftpConnector {
 public:
  SftpConnector(const db::DbPool& pool, const Host& host, ResolvedAuth auth, const SftpTimings& timings)
      : pool_(pool), host_(host), auth_(std::move(auth)), timings_(timings),
        address_(format_host_port(host.address, host.port)) {}

  Result<SftpSession> run() {
    if (auto connected = connect(); !connected) return fail(std::move(connected.error()));
    set_blocking_time_limit(ssh_.get(), timings_.inactivity_limit);
    if (auto logged_in = authenticate(); !logged_in) return fail(std::move(logged_in.error()));
    auth_ = ResolvedAuth{};
    return start_sftp();
  }

 private:
  std::string shown() const { return host_.address + ":" + std::to_string(host_.port); }

  AppError timed_out() const { return AppError::setup("Connection to " + shown() + " timed out."); }

  AppError connect_error(const std::string& detail) const {
    return AppError::setup("Could not connect to " + shown() + ": " + detail +
                           ". If the host key changed, remove it from Known Hosts and reconnect via terminal SSH.");
  }

  Result<void> connect() {
    const auto deadline = Clock::now() + timings_.connect_limit;
    auto socket = tcp_connect(host_.address, host_.port, deadline);
    if (!socket) return fail(socket.error().timed_out ? timed_out() : connect_error(socket.error().detail));
    auto stored = find_known_hosts_by_address(pool_, address_);
    ensure_libssh_initialised();
    ssh_.reset(ssh_new());
    const int fd = socket->release();
    const std::string host_keys = host_key_algorithm_preference(stored ? *stored : std::vector<KnownHost>{});
    if (!ssh_ || !configure_client_session(ssh_.get(), {host_.address, host_.port, host_.username, host_keys}, fd)) {
      ::close(fd);
      return fail(connect_error(ssh_ ? ssh_error_text(ssh_.get()) : "out of memory"));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ssh_.reset();  // the socket is the session's only once ssh_connect has taken it
      ::close(fd);
      return fail(timed_out());
    }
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
    if (stored->empty()) return fail(AppError::host_key(kSftpUnknownHostKey));
    const bool known = std::any_of(stored->begin(), stored->end(), [&](const KnownHost& row) {
      return row.algorithm == key->algorithm && row.fingerprint == key->fingerprint;
    });
    if (!known) return fail(connect_error("the server's host key does not match the trusted key"));
    const auto now = now_unix_seconds();
    (void)known_hosts_check_and_record(
        pool_, KnownHostEntry{new_uuid(), address_, key->algorithm, key->fingerprint, key->key_type, now ? *now : 0});
    return {};
  }

  Result<void> authenticate() {
    const std::string quoted_user = "\"" + host_.username + "\"";
    if (auth_.method == AuthMethod::kPassword) {
      if (!auth_.password) return fail(AppError::validation("Password is required for SFTP on this host."));
      const int rc = ssh_userauth_password(ssh_.get(), nullptr, auth_.password->c_str());
      if (rc == SSH_AUTH_SUCCESS) return {};
      if (rc == SSH_AUTH_ERROR) return fail(AppError::setup("SSH auth failed: " + ssh_error_text(ssh_.get())));
      return fail(AppError::setup("SSH password auth failed for user " + quoted_user + "."));
    }
    if (!auth_.private_key) return fail(AppError::validation("Private key is required for SFTP on this host."));
    auto key = decode_signing_key(*auth_.private_key);
    if (!key) return fail(std::move(key.error()));
    const int rc = ssh_userauth_publickey(ssh_.get(), nullptr, key->get());
    if (rc == SSH_AUTH_SUCCESS) return {};
    if (rc == SSH_AUTH_ERROR) return fail(AppError::setup("SSH key auth failed: " + ssh_error_text(ssh_.get())));
    return fail(AppError::setup("SSH key auth failed for user " + quoted_user +
                                ". Confirm the key saved in Key Manager is authorized on this host."));
  }

  Result<SftpSession> start_sftp() {
    SshChannelPtr channel(ssh_channel_new(ssh_.get()));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) {
      return fail(AppError::setup("Could not open SSH channel: " + ssh_error_text(ssh_.get())));
    }
    if (ssh_channel_request_subsystem(channel.get(), "sftp") != SSH_OK) {
      return fail(AppError::setup("Could not start SFTP subsystem: " + ssh_error_text(ssh_.get())));
    }
    SftpPtr sftp(sftp_new_channel(ssh_.get(), channel.get()));
    if (!sftp) return fail(AppError::setup("Could not initialise SFTP session: " + ssh_error_text(ssh_.get())));
    channel.release();  // freed with the SFTP session from here on
    set_blocking_time_limit(ssh_.get(), timings_.request_limit);
    if (sftp_init(sftp.get()) != SSH_OK) {
      return fail(AppError::setup("Could not initialise SFTP session: " + sftp_error_text(sftp.get())));
    }
    auto impl = std::make_unique<SftpSession::Impl>();
    impl->ssh = std::move(ssh_);
    impl->sftp = std::move(sftp);
    return SftpSession(std::move(impl));
  }

  const db::DbPool& pool_;
  const Host& host_;
  ResolvedAuth auth_;
  SftpTimings timings_;
  std::string address_;
  SshSessionPtr ssh_;
};

}  // namespace

Result<SftpSession> sftp_connect(const db::DbPool& pool, const Host& host, ResolvedAuth auth,
                                 const SftpTimings& timings) {
  return SftpConnector(pool, host, std::move(auth), timings).run();
}

}  // namespace korvelt
