#include "services/ssh/client_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/ssh_connect.h"

namespace korvelt {

bool configure_client_session(ssh_session s, const ClientSessionOptions& options, int socket) {
  int off = 0;
  unsigned int port = options.port;
  std::uint64_t rekey_bytes = 1073741824ULL;
  std::uint32_t rekey_seconds = 3600;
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
  long seconds = static_cast<long>(limit.count() / 1000);
  long micros = static_cast<long>((limit.count() % 1000) * 1000);
  if (seconds == 0 && micros < 1000) micros = 1000;
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
}

HandedSocket note_handed_socket(int fd) {
  HandedSocket socket{fd, 0, 0};
  struct stat info{};
  if (fd >= 0 && ::fstat(fd, &info) == 0) {
    socket.device = info.st_dev;
    socket.inode = info.st_ino;
  }
  return socket;
}

void end_client_session(SshSessionPtr session, const HandedSocket& socket, std::chrono::milliseconds goodbye_limit) {
  if (session) {
    if (ssh_is_connected(session.get())) {
      set_blocking_time_limit(session.get(), goodbye_limit);
      ssh_set_blocking(session.get(), 1);
      ssh_disconnect(session.get());
    }
    session.reset();
  }
  struct stat info{};
  if (socket.fd >= 0 && ::fstat(socket.fd, &info) == 0 && info.st_dev == socket.device &&
      info.st_ino == socket.inode) {
    ::close(socket.fd);
  }
}

Result<ServerKeyInfo> read_server_key(ssh_session session) {
  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(session, &raw) != SSH_OK) return fail(AppError::host_key(ssh_error_text(session)));
  SshKeyPtr key(raw);
  char* encoded = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &encoded) != SSH_OK) {
    return fail(AppError::host_key("the server's host key could not be read"));
  }
  const auto blob = base64_decode_strict(encoded);
  ssh_string_free_char(encoded);
  return describe_server_key(blob ? *blob : std::string{});
}

}  // namespace korvelt
