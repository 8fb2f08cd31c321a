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
#include "services/ssh/sftp/sftp_pipelined_writer.h"
#include "services/ssh/sftp/sftp_request_channel.h"

namespace korvelt {

// Reads ask for this much each, unless the server announced a lower limit.
inline constexpr std::uint32_t kSftpReadRequest = 64 * 1024;
// The least a read or write is made of, whatever the server announced: smaller pieces
// would only multiply the requests in flight.
inline constexpr std::uint32_t kSftpSmallestPiece = 4 * 1024;
// Writes of 64 KiB, up to 4 MiB in flight: more than the server's channel window, so
// that window and not the count of writes bounds an upload.
inline constexpr sftp::WriteWindow kSftpWriteWindow{64 * 1024, 64};
inline constexpr auto kSftpGoodbyeLimit = std::chrono::milliseconds(500);

struct SftpSession::Impl {
  SshSessionPtr ssh;
  HandedSocket socket;
  // Shared with the open files, which hold it weakly: it ends with the session.
  std::shared_ptr<SftpRequestChannel> channel;
  std::uint32_t read_request = kSftpReadRequest;
  std::size_t write_block = kSftpWriteWindow.block;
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
