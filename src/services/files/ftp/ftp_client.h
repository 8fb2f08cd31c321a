#pragma once
// A small FTP client over a control connection that the caller opened: greeting, login,
// binary type, passive data connections (always to the control connection's own peer,
// with only the port taken from the server's reply), LIST, CWD, MKD, RMD, DELE, STOR,
// RETR and QUIT. Each operation (the greeting, the login, a command and its reply, a
// listing with its data) must end within one overall limit, every wait is bounded, and a
// reply may hold only so many lines. A transport failure (a limit passed, the peer gone,
// an unreadable reply) leaves the control connection out of step: every later operation
// fails with the same text and QUIT is not sent. A command text holding CR, LF or NUL is
// refused before anything is sent. Blocking; one thread at a time; move-only.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_set.h"
#include "base/unique_fd.h"
#include "services/files/ftp/ftp_timings.h"

namespace korvelt {

// Why an FTP operation failed, with the text that tells the user: the path is not there
// (a 550 reply), the server said no (any other 4xx or 5xx reply), a limit passed, or the
// conversation broke (the peer gone, an unreadable reply, a local read or write that
// failed under it). Callers decide on the kind, never on the text. Plain data.
struct FtpError {
  enum class Kind { kMissing, kRefused, kDeadline, kProtocol };
  Kind kind = Kind::kProtocol;
  std::string text;  // a reply's last line, code included ("550 No such file")
  bool permanent = false;  // a 5xx reply: asking again gets the same answer

  bool is_answer() const { return kind == Kind::kMissing || kind == Kind::kRefused; }
  // The server's own lasting refusal of this request.
  bool is_final_answer() const { return is_answer() && permanent; }
};

template <typename T>
using FtpResult = std::expected<T, FtpError>;

struct FtpReply {
  int code = 0;
  std::string text;  // the last line, code included
};

class FtpClient {
 public:
  // With `exits`, the program's exit shuts the control and data connections down, so every
  // wait on them ends at once; once it has run, a new client fails every operation.
  FtpClient(UniqueFd control, FtpTimings timings, std::shared_ptr<ExitSet> exits = {});

  FtpResult<void> read_greeting();
  // USER, then PASS when the server asks for it; the password is sent as given.
  FtpResult<void> login(const std::string& user, const std::string& password);
  FtpResult<void> binary();
  // Hands each line of the listing to `take`, line ends removed, as it arrives. When
  // `take` answers false the transfer is aborted and the connection left (see above),
  // yet the listing taken so far is a success.
  FtpResult<void> list(const std::optional<std::string>& path, const std::function<bool(std::string_view)>& take);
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
  // Sends QUIT and reads the answer within a short limit; failures are of no interest.
  void quit();
  // A transport failure ended the use of the connection.
  bool broken() const { return broken_.has_value(); }

 private:
  using Clock = std::chrono::steady_clock;
  // Starts the clock of one operation; fails at once on a broken connection.
  FtpResult<void> begin(std::chrono::milliseconds limit);
  FtpResult<void> begin() { return begin(timings_.operation_limit); }
  // Records a transport failure and passes it on.
  std::unexpected<FtpError> broke(FtpError error);
  FtpResult<std::size_t> receive_control(char* buffer, std::size_t size);
  FtpResult<void> send_line(const std::string& line);
  FtpResult<FtpReply> read_reply();
  FtpResult<FtpReply> command(const std::string& line);
  FtpResult<void> expect(const std::string& line, std::initializer_list<int> codes);
  // The sockets the exit shuts down, and a data connection that is among them while open.
  struct OpenSockets;
  class DataSocket;
  FtpResult<DataSocket> open_data_connection();
  // Sends a transfer command on an open data connection and waits for 1xx.
  FtpResult<void> start_transfer(const std::string& line);
  FtpResult<void> finish_transfer();

  UniqueFd control_;
  FtpTimings timings_;
  std::string buffered_;
  Clock::time_point deadline_{};
  std::chrono::milliseconds limit_{0};
  std::optional<FtpError> broken_;
  std::shared_ptr<OpenSockets> open_;
  ExitSet::Membership at_exit_;  // let go before control_ closes
};

// Sets both socket time limits; failures are ignored.
void set_socket_time_limits(int fd, std::chrono::milliseconds limit);

// True when the text may go on a command line: no CR, LF or NUL.
bool is_safe_ftp_argument(std::string_view text);

}  // namespace korvelt
