/*
 * Prepares a libssh client session before it connects, reads the server's key once keys are
 * exchanged, and takes the session down again. The descriptor links the two ends:
 * note_handed_socket records its identity while it is open, and end_client_session compares
 * against that record before closing it. Teardown runs in a fixed order: pending output,
 * disconnect, freeing the session, then the descriptor.
 */
#include "services/ssh/client_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/base64.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/ssh_connect.h"

namespace korvelt {

bool configure_client_session(ssh_session s, const ClientSessionOptions& options, int socket) {
  int off = 0;
  unsigned int port = options.port;
  // Keys are renewed after 1 GiB (1024 * 1024 * 1024 bytes) or 3600 seconds, one hour. libssh
  // reads these values through untyped pointers, so the variables must keep the exact types it
  // expects for each option.
  std::uint64_t rekey_bytes = 1073741824ULL;
  std::uint32_t rekey_seconds = 3600;
  // Each && skips the remaining calls after the first refusal, so SSH_OPTIONS_FD is reached only
  // when everything before it was accepted.
  bool ok = ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_HOST, options.host.c_str()) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_PORT, &port) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_USER, options.username.c_str()) == 0;
  // Trust lives in our own table; libssh's files must neither answer nor reorder anything.
  ok = ok && ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, ssh_algorithms::kKeyExchange) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, options.host_key_algorithms.c_str()) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, ssh_algorithms::kCiphers) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, ssh_algorithms::kCiphers) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, ssh_algorithms::kMacs) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, ssh_algorithms::kMacs) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, ssh_algorithms::kCompression) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, ssh_algorithms::kCompression) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_seconds) == 0;
  ok = ok && ssh_options_set(s, SSH_OPTIONS_FD, &socket) == 0;
  return ok;
}

void set_blocking_time_limit(ssh_session session, std::chrono::milliseconds limit) {
  // libssh takes the limit in two parts: 1500 ms becomes 1 second and 500000 microseconds. A limit
  // of 0 would make both parts zero and is raised to 1000 microseconds.
  long seconds = static_cast<long>(limit.count() / 1000);
  long micros = static_cast<long>((limit.count() % 1000) * 1000);
  if (seconds == 0 && micros < 1000) micros = 1000;
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
}

// Must run while `fd` is still open, since fstat supplies the identity. If it fails, device and
// inode stay 0.
HandedSocket note_handed_socket(int fd) {
  HandedSocket socket{fd, 0, 0};
  struct stat info{};
  if (fd >= 0 && ::fstat(fd, &info) == 0) {
    socket.device = info.st_dev;
    socket.inode = info.st_ino;
  }
  return socket;
}

namespace {

// libssh writes a packet at once only while its own poll last saw the socket writable,
// else it keeps it for a later poll; ssh_disconnect drops what it kept when it resets the
// socket. So what is pending goes out first and libssh polls until it sees the socket
// writable, within the goodbye's bound.
void make_way_for_goodbye(ssh_session session, std::chrono::milliseconds limit) {
  // One deadline covers both the flush and the polling, so together they keep to `limit`. The
  // remaining time is cut off at 0 because libssh gives negative timeouts meanings of their own,
  // such as -1 for no limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto left_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };
  if (ssh_blocking_flush(session, left_ms()) != SSH_OK) return;
  if (!(ssh_get_poll_flags(session) & SSH_WRITE_PENDING)) return;
  ssh_event poll = ssh_event_new();
  if (poll == nullptr) return;
  if (ssh_event_add_session(poll, session) == SSH_OK) {
    while ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) && left_ms() > 0) {
      if (ssh_event_dopoll(poll, left_ms()) == SSH_ERROR) break;
    }
    // The session leaves the event before the event is freed, because the caller still disconnects
    // and frees it afterwards.
    ssh_event_remove_session(poll, session);
  }
  ssh_event_free(poll);
}

}  // namespace

void end_client_session(SshSessionPtr session, const HandedSocket& socket, std::chrono::milliseconds goodbye_limit) {
  if (session) {
    if (ssh_is_connected(session.get())) {
      set_blocking_time_limit(session.get(), goodbye_limit);
      ssh_set_blocking(session.get(), 1);
      make_way_for_goodbye(session.get(), goodbye_limit);
      ssh_disconnect(session.get());
    }
    // Freed before the descriptor is examined, as libssh may close it up to this point.
    session.reset();
  }
  struct stat info{};
  // Inode numbers are unique only within one device, so both must match.
  if (socket.fd >= 0 && ::fstat(socket.fd, &info) == 0 && info.st_dev == socket.device &&
      info.st_ino == socket.inode) {
    ::close(socket.fd);
  }
}

Result<ServerKeyInfo> read_server_key(ssh_session session) {
  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(session, &raw) != SSH_OK) return fail(AppError::host_key(ssh_error_text(session)));
  // From here SshKeyPtr frees the key on every return path.
  SshKeyPtr key(raw);
  char* encoded = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &encoded) != SSH_OK) {
    return fail(AppError::host_key("the server's host key could not be read"));
  }
  // The text is decoded before it is freed. If decoding fails, describe_server_key receives an
  // empty blob and its result is returned.
  const auto blob = base64_decode_strict(encoded);
  ssh_string_free_char(encoded);
  return describe_server_key(blob ? *blob : std::string{});
}

}  // namespace korvelt
