/*
 * Brings one FTP connection to the point where transfers can start: connect, greeting, login,
 * binary mode. The order is the protocol's, and the first step that fails ends the attempt with an
 * error naming that step.
 */
#include "services/files/ftp/ftp_session.h"

#include "services/files/ftp/ftp_task_errors.h"
#include "services/ssh/tcp_connect.h"

namespace korvelt {

Result<FtpClient> ftp_connect(const FtpTarget& target, const FtpTimings& timings, std::shared_ptr<ExitSet> exits) {
  const std::string address = target.address + ":" + std::to_string(target.port);
  auto socket =
      tcp_connect_first_address(target.address, target.port, std::chrono::steady_clock::now() + timings.connect_limit);
  if (!socket) {
    const TcpConnectFailure& failure = socket.error();
    // A name without an address counts as wrong input, while a lookup that itself failed is
    // reported as a setup error with its detail.
    if (failure.no_address) return fail(AppError::validation(address + " could not be resolved."));
    if (failure.lookup_failed) return fail(ftp_failure("Could not resolve " + address, failure.detail));
    return fail(ftp_failure("Could not connect to FTP server " + address, failure.detail));
  }
  set_socket_time_limits(socket->get(), timings.io_limit);
  FtpClient client(std::move(*socket), timings, std::move(exits));
  if (auto greeted = client.read_greeting(); !greeted) return fail(ftp_failure("FTP connection failed", greeted.error()));
  if (auto logged_in = client.login(target.username, target.password); !logged_in) {
    return fail(ftp_failure("FTP login failed for " + target.username, logged_in.error()));
  }
  // In ASCII mode line endings may be converted, which would change the bytes of a binary file.
  if (auto binary = client.binary(); !binary) {
    return fail(ftp_failure("Could not switch FTP to binary mode", binary.error()));
  }
  return client;
}

}  // namespace korvelt
