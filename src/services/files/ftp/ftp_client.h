#pragma once
// A small FTP client over a control connection that the caller opened: greeting, login,
// binary type, passive data connections (always to the control connection's own peer,
// with only the port taken from the server's reply), LIST, CWD, MKD, RMD, DELE, STOR,
// RETR and QUIT. Every read and write has the connection's time limit. A command text
// holding CR, LF or NUL is refused before anything is sent. Blocking; one thread at a
// time; move-only.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/unique_fd.h"
#include "services/files/ftp/ftp_timings.h"

namespace korvelt {

// What went wrong: the server's reply ("550 No such file") or the transport's failure.
template <typename T>
using FtpResult = std::expected<T, std::string>;

struct FtpReply {
  int code = 0;
  std::string text;  // the last line, code included
};

class FtpClient {
 public:
  FtpClient(UniqueFd control, FtpTimings timings);

  FtpResult<void> read_greeting();
  // USER, then PASS when the server asks for it; the password is sent as given.
  FtpResult<void> login(const std::string& user, const std::string& password);
  FtpResult<void> binary();
  // The lines of the listing, line ends removed.
  FtpResult<std::vector<std::string>> list(const std::optional<std::string>& path);
  FtpResult<void> change_folder(const std::string& path);
  FtpResult<void> make_folder(const std::string& path);
  FtpResult<void> remove_folder(const std::string& path);
  FtpResult<void> remove_file(const std::string& path);
  // `source` fills the buffer and answers the byte count, 0 at the end, or an error.
  FtpResult<void> store(const std::string& path,
                        const std::function<FtpResult<std::size_t>(char*, std::size_t)>& source);
  // `open` runs once the server has accepted the transfer, before any data arrives.
  FtpResult<void> retrieve(const std::string& path, const std::function<FtpResult<void>()>& open,
                           const std::function<FtpResult<void>(std::string_view)>& sink);
  // Sends QUIT and reads the answer; failures are of no interest.
  void quit();

 private:
  FtpResult<void> send_line(const std::string& line);
  FtpResult<FtpReply> read_reply();
  FtpResult<FtpReply> command(const std::string& line);
  FtpResult<void> expect(const std::string& line, std::initializer_list<int> codes);
  FtpResult<UniqueFd> open_data_connection();
  // Sends a transfer command on an open data connection and waits for 1xx.
  FtpResult<void> start_transfer(const std::string& line);
  FtpResult<void> finish_transfer();

  UniqueFd control_;
  FtpTimings timings_;
  std::string buffered_;
};

// Sets both socket time limits; failures are ignored.
void set_socket_time_limits(int fd, std::chrono::milliseconds limit);

// True when the text may go on a command line: no CR, LF or NUL.
bool is_safe_ftp_argument(std::string_view text);

}  // namespace korvelt
