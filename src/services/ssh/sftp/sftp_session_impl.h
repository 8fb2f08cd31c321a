#pragma once
// What an SFTP session holds: the connection, its socket, the request channel, and the
// read and write sizes agreed with the server. Shared by the connector, which fills it,
// and the session calls. Internal to src/services/ssh.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/exit_set.h"
#include "services/ssh/client_session.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/sftp/sftp_connection.h"
#include "services/ssh/sftp/sftp_request_channel.h"
#include "services/ssh/sftp/sftp_transfer_sizes.h"

namespace korvelt {

inline constexpr auto kSftpGoodbyeLimit = std::chrono::milliseconds(500);

struct SftpSession::Impl {
  SshSessionPtr ssh;
  HandedSocket socket;
  // Shared with the open files, which hold it weakly: it ends with the session.
  std::shared_ptr<SftpRequestChannel> channel;
  sftp::TransferSizes sizes;
  std::chrono::milliseconds listing_limit = SftpTimings{}.listing_limit;
  // Shuts the socket down at the program's exit; let go before the socket is closed.
  ExitSet::Membership at_exit;

  ~Impl() {
    at_exit.reset();
    channel.reset();
    end_client_session(std::move(ssh), socket, kSftpGoodbyeLimit);
  }
};

}  // namespace korvelt
