/*
 * Turns a host and its resolved credentials into a running SFTP session. One short-lived object
 * takes the socket and the libssh session through TCP connect, SSH handshake, host key check,
 * login, subsystem start and version exchange, in that order, and the first step that fails ends
 * the run with its error. Socket, session and exit membership stay with that object until the last
 * step moves them into the session's Impl; after a failure its destructor disposes of them.
 */
#include "services/ssh/sftp/sftp_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/clock.h"
#include "services/keys/signing_key.h"
#include "services/ssh/client_session.h"
#include "services/ssh/host_key.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/sftp/sftp_request_channel.h"
#include "services/ssh/sftp/sftp_session_impl.h"
#include "services/ssh/sftp/sftp_wire.h"
#include "services/ssh/tcp_connect.h"
#include "storage/repositories/known_hosts_repository.h"

namespace korvelt {

namespace {

using Clock = std::chrono::steady_clock;

// At the program's exit: every wait on the connection ends at once. Only the socket that
// was handed to libssh is shut down, never a later one of the same number.
ExitSet::Ender shut_down_at_exit(const HandedSocket& socket) {
  // Captured by value: the membership moves into the finished session and outlives the connector.
  return [socket] {
    struct stat info{};
    // fstat fails on a closed descriptor, and a reused number shows another device or inode;
    // either way the shutdown is skipped.
    if (::fstat(socket.fd, &info) == 0 && info.st_dev == socket.device && info.st_ino == socket.inode) {
      ::shutdown(socket.fd, SHUT_RDWR);
    }
  };
}

class SftpConnector {
 public:
  SftpConnector(const db::DbPool& pool, const Host& host, ResolvedAuth auth, const SftpTimings& timings,
                std::shared_ptr<ExitSet> exits)
      : pool_(pool), host_(host), auth_(std::move(auth)), timings_(timings), exits_(std::move(exits)),
        address_(format_host_port(host.address, host.port)) {}

  // A connection that did not become a session is closed here, once the exit can no
  // longer reach its socket.
  ~SftpConnector() {
    at_exit_.reset();
    // After a successful run ssh_ has been moved out and socket_ cleared, so no live session is
    // passed here.
    end_client_session(std::move(ssh_), socket_, kSftpGoodbyeLimit);
  }

  Result<SftpSession> run() {
    if (auto connected = connect(); !connected) return fail(std::move(connected.error()));
    // The connect limit has done its work; libssh's blocking calls now get the inactivity limit
    // instead.
    set_blocking_time_limit(ssh_.get(), timings_.inactivity_limit);
    if (auto logged_in = authenticate(); !logged_in) return fail(std::move(logged_in.error()));
    auth_ = ResolvedAuth{};
    return start_sftp();
  }

 private:
  // For messages only; known-hosts lookups use address_, built by format_host_port.
  std::string shown() const { return host_.address + ":" + std::to_string(host_.port); }

  AppError timed_out() const { return AppError::setup("Connection to " + shown() + " timed out."); }

  AppError connect_error(const std::string& detail) const {
    return AppError::setup("Could not connect to " + shown() + ": " + detail +
                           ". If the host key changed, remove it from Known Hosts and reconnect via terminal SSH.");
  }

  Result<void> connect() {
    // One deadline covers both the TCP connect and the SSH handshake: with a limit of 10 s, a TCP
    // connect that takes 4 s leaves at most 6 s for ssh_connect.
    const auto deadline = Clock::now() + timings_.connect_limit;
    auto socket = tcp_connect(host_.address, host_.port, deadline);
    if (!socket) return fail(socket.error().timed_out ? timed_out() : connect_error(socket.error().detail));
    // This read only shapes the host key algorithm preference, so a failure counts as an empty
    // list; check_host_key reads again and refuses on failure.
    auto stored = find_known_hosts_by_address(pool_, address_);
    ensure_libssh_initialised();
    ssh_.reset(ssh_new());
    const int fd = socket->release();
    // Recorded as soon as the descriptor is released, so the destructor has it even if a step
    // fails before libssh takes it over.
    socket_ = note_handed_socket(fd);
    if (!ExitSet::join(exits_, shut_down_at_exit(socket_), at_exit_)) {
      return fail(AppError::setup("Korvelt Terminal is closing; the SFTP connection was ended."));
    }
    const std::string host_keys = host_key_algorithm_preference(stored ? *stored : std::vector<KnownHost>{});
    if (!ssh_ || !configure_client_session(ssh_.get(), {host_.address, host_.port, host_.username, host_keys}, fd)) {
      return fail(connect_error(ssh_ ? ssh_error_text(ssh_.get()) : "out of memory"));
    }
    // The cast truncates, so 0.6 ms left becomes 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(timed_out());
    // The extra 50 ms lets the clock pass `deadline` before libssh gives up, so the check below
    // reports a timeout instead of libssh's own text.
    set_blocking_time_limit(ssh_.get(), left + std::chrono::milliseconds(50));
    if (ssh_connect(ssh_.get()) != SSH_OK) {
      if (Clock::now() >= deadline) return fail(timed_out());
      return fail(connect_error(ssh_error_text(ssh_.get())));
    }
    // Must precede authenticate(): no credentials go out until the server's key has been accepted.
    return check_host_key();
  }

  // Decided against the trusted keys alone: nobody is asked, an unknown key is refused.
  Result<void> check_host_key() {
    auto key = read_server_key(ssh_.get());
    if (!key) return fail(connect_error(key.error().message));
    auto stored = find_known_hosts_by_address(pool_, address_);
    if (!stored) return fail(connect_error("the trusted host keys could not be read"));
    // An address without stored keys gets its own host-key error; a mismatch goes through
    // connect_error, whose text says how to remove the old key.
    if (stored->empty()) return fail(AppError::host_key(kSftpUnknownHostKey));
    // One matching row is enough, so an address may have several trusted keys, but algorithm and
    // fingerprint must agree within the same row.
    const bool known = std::any_of(stored->begin(), stored->end(), [&](const KnownHost& row) {
      return row.algorithm == key->algorithm && row.fingerprint == key->fingerprint;
    });
    if (!known) return fail(connect_error("the server's host key does not match the trusted key"));
    // The key is already accepted, so a failure to record it does not end the connection; an
    // unreadable clock gives the entry time 0.
    const auto now = now_unix_seconds();
    (void)known_hosts_check_and_record(
        pool_, KnownHostEntry{new_uuid(), address_, key->algorithm, key->fingerprint, key->key_type, now ? *now : 0});
    return {};
  }

  // A login that met the inactivity limit answers "again": the server fell silent, which is
  // no refusal of the credentials.
  std::optional<std::string> auth_error(int rc) const {
    if (rc == SSH_AUTH_AGAIN) return no_answer_text(timings_.inactivity_limit);
    if (rc == SSH_AUTH_ERROR) return ssh_error_text(ssh_.get());
    // Other codes, such as SSH_AUTH_DENIED, are the server's own answer; authenticate() words
    // those as a failed login for the user.
    return std::nullopt;
  }

  // libssh's blocking login goes on waiting once the server has ended the connection (it
  // polls the socket it closed until its time limit), so the login runs without blocking
  // and is awaited here: until it is answered, the connection ends, or the inactivity
  // limit has passed.
  template <typename Attempt>
  int await_login(Attempt attempt) {
    ssh_session session = ssh_.get();
    const auto deadline = Clock::now() + timings_.inactivity_limit;
    // In this mode an attempt returns SSH_AUTH_AGAIN instead of waiting, and calling it again
    // carries on the same login.
    ssh_set_blocking(session, 0);
    int rc = attempt();
    while (rc == SSH_AUTH_AGAIN) {
      const int fd = ssh_get_fd(session);
      if (fd < 0 || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
        rc = SSH_AUTH_ERROR;
        break;
      }
      // Rounded up, so 0.4 ms left polls for 1 ms rather than spinning with a zero timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      // Leaves rc at SSH_AUTH_AGAIN, which auth_error() turns into the no-answer text.
      if (left.count() <= 0) break;
      // POLLOUT is asked for only with output pending; an idle socket is usually writable, and
      // poll would return at once each time.
      const bool sending = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
      pollfd ready{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      ::poll(&ready, 1, static_cast<int>(left.count()));
      rc = attempt();
    }
    // start_sftp() opens the channel and requests the subsystem with blocking calls, so the mode
    // is restored on every outcome.
    ssh_set_blocking(session, 1);
    return rc;
  }

  Result<void> authenticate() {
    const std::string quoted_user = "\"" + host_.username + "\"";
    if (auth_.method == AuthMethod::kPassword) {
      if (!auth_.password) return fail(AppError::validation("Password is required for SFTP on this host."));
      // The null user name makes libssh use the one set on the session by
      // configure_client_session.
      const int rc = await_login([&] { return ssh_userauth_password(ssh_.get(), nullptr, auth_.password->c_str()); });
      if (rc == SSH_AUTH_SUCCESS) return {};
      if (const auto error = auth_error(rc)) return fail(AppError::setup("SSH auth failed: " + *error));
      return fail(AppError::setup("SSH password auth failed for user " + quoted_user + "."));
    }
    if (!auth_.private_key) return fail(AppError::validation("Private key is required for SFTP on this host."));
    auto key = decode_signing_key(*auth_.private_key);
    if (!key) return fail(std::move(key.error()));
    const int rc = await_login([&] { return ssh_userauth_publickey(ssh_.get(), nullptr, key->get()); });
    if (rc == SSH_AUTH_SUCCESS) return {};
    if (const auto error = auth_error(rc)) return fail(AppError::setup("SSH key auth failed: " + *error));
    return fail(AppError::setup("SSH key auth failed for user " + quoted_user +
                                ". Confirm the key saved in Key Manager is authorized on this host."));
  }

  Result<SftpSession> start_sftp() {
    // Being local, the channel is freed on an early return before the destructor ends the session
    // it belongs to.
    SshChannelPtr channel(ssh_channel_new(ssh_.get()));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) {
      return fail(AppError::setup("Could not open SSH channel: " + channel_open_error_text(ssh_.get())));
    }
    if (ssh_channel_request_subsystem(channel.get(), "sftp") != SSH_OK) {
      return fail(AppError::setup("Could not start SFTP subsystem: " + ssh_error_text(ssh_.get())));
    }
    // From here on every wait is ours, under the request limit.
    ssh_set_blocking(ssh_.get(), 0);
    auto impl = std::make_unique<SftpSession::Impl>();
    impl->channel = std::make_shared<SftpRequestChannel>(ssh_.get(), std::move(channel), timings_.request_limit);
    impl->listing_limit = timings_.listing_limit;
    if (auto started = handshake(*impl); !started) {
      // The request channel works on the session that ssh_ still owns, so it has to go before the
      // destructor ends that session.
      impl->channel.reset();
      return fail(sftp_app_error("Could not initialise SFTP session", started.error()));
    }
    // Ownership moves only after the handshake has succeeded; until then each failure leaves
    // cleanup to the connector's destructor.
    impl->ssh = std::move(ssh_);
    impl->socket = socket_;
    impl->at_exit = std::move(at_exit_);
    // The session owns the socket now; clearing this keeps the destructor from acting on it.
    socket_ = {};
    return SftpSession(std::move(impl));
  }

  // The version exchange, and the server's limits when it announces them.
  static SftpResult<void> handshake(SftpSession::Impl& session) {
    SftpRequestChannel& channel = *session.channel;
    auto version = channel.start();
    if (!version) return std::unexpected(version.error());
    const auto announced = sftp::read_version(*version);
    if (!announced) return std::unexpected(SftpError{SftpError::Kind::kProtocol, "unexpected reply"});
    if (!announced->announces(sftp::kLimitsExtension, "1")) return {};
    auto reply = channel.call([](std::uint32_t id) { return sftp::limits_request(id); });
    if (!reply) return std::unexpected(reply.error());
    // A reply that holds no limits leaves the default sizes in place, whereas a failed call above
    // fails the whole handshake.
    if (const auto limits = sftp::read_limits(*reply)) session.sizes = sftp::sizes_within(*limits);
    return {};
  }

  // Pool and host are borrowed, so both must outlive run().
  const db::DbPool& pool_;
  const Host& host_;
  ResolvedAuth auth_;
  SftpTimings timings_;
  std::shared_ptr<ExitSet> exits_;
  ExitSet::Membership at_exit_;
  std::string address_;
  SshSessionPtr ssh_;
  HandedSocket socket_;
};

}  // namespace

Result<SftpSession> sftp_connect(const db::DbPool& pool, const Host& host, ResolvedAuth auth,
                                 const SftpTimings& timings, std::shared_ptr<ExitSet> exits) {
  // The temporary lives until run() has returned, so its destructor cleans up after the result is
  // made.
  return SftpConnector(pool, host, std::move(auth), timings, std::move(exits)).run();
}

}  // namespace korvelt
