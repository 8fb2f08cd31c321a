#pragma once
// The client-side set-up that terminal sessions and SFTP connections share: the options
// of a new libssh session (our socket, our algorithm lists, none of libssh's own files),
// the time limit of blocking calls, and the server's host key in our three texts.
// Internal to src/services/ssh (pulls in libssh); one thread per session at a time.

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "base/app_error.h"
#include "services/ssh/host_key.h"
#include "services/ssh/libssh_handles.h"

namespace korvelt {

struct ClientSessionOptions {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string host_key_algorithms;  // host_key_algorithm_preference of the stored keys
};

// False when an option was refused. The socket option comes last: on false the caller
// still owns `socket`, on true libssh owns it and closes it with the session.
bool configure_client_session(ssh_session session, const ClientSessionOptions& options, int socket);

// The limit of each blocking libssh call from now on (at least one millisecond).
void set_blocking_time_limit(ssh_session session, std::chrono::milliseconds limit);

// A socket handed to libssh. libssh closes it itself only after some failures, and never
// after a successful connect; so it is told apart from any later descriptor of the same
// number by its inode, and closed by us once libssh is done with it.
struct HandedSocket {
  int fd = -1;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};
HandedSocket note_handed_socket(int fd);

// Ends a client session: a goodbye flushed for at most `goodbye_limit` when the
// connection is up, libssh's state freed, and the socket closed unless libssh closed it.
void end_client_session(SshSessionPtr session, const HandedSocket& socket, std::chrono::milliseconds goodbye_limit);

// The host key the server proved during the key exchange; HOST_KEY errors (an unreadable
// or unsupported key) carry the reason in their message.
Result<ServerKeyInfo> read_server_key(ssh_session session);

}  // namespace korvelt
