/*
 * Speaks FTP over an already connected control socket. An operation calls begin to set the shared
 * deadline, then sends a command line and reads its reply; transfers first open a passive data
 * connection, wait for a 1xx reply, move the data, close that connection and read the final reply.
 * Waits to send or receive go through wait_ready, so they end at the deadline or the stall limit.
 * A transport failure is stored in broken_, which makes later begin calls fail, because replies
 * could no longer be matched to commands. OpenSockets lets the exit callback shut both sockets
 * down.
 */
#include "services/files/ftp/ftp_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>

#include "services/ssh/tcp_connect.h"

namespace korvelt {

namespace {

using Clock = std::chrono::steady_clock;

// One reply line, or one listing line; far beyond any real one.
constexpr std::size_t kLongestLine = 65536;
// QUIT is a courtesy: a server slow to answer it is left at once.
constexpr std::chrono::milliseconds kQuitLimit{std::chrono::seconds(5)};

FtpError protocol_error(std::string text) { return {FtpError::Kind::kProtocol, std::move(text)}; }

// EAGAIN doubles as the sign of a stall: wait_ready passes it in when poll runs out of time, and
// it becomes kDeadline. Other errno values become kProtocol with the system's text.
FtpError transport_error(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return {FtpError::Kind::kDeadline, "the server did not answer in time"};
  return protocol_error(std::strerror(error));
}

bool preliminary(int code) { return code >= 100 && code < 200; }

// A reply that is not the one hoped for.
FtpError describe(const FtpReply& reply) {
  // 550 is tested first because it is also above 400. So 550 is kMissing, 553 is kRefused and
  // permanent, 450 is kRefused but may pass later, and a code below 400 that the caller did not
  // want is kProtocol.
  const auto kind = reply.code == 550 ? FtpError::Kind::kMissing
                    : reply.code >= 400 ? FtpError::Kind::kRefused
                                       : FtpError::Kind::kProtocol;
  return {kind, reply.text, reply.code >= 500};
}

FtpError unsafe_text(const char* what) {
  return protocol_error(std::string("the ") + what + " holds a line break or NUL");
}

// The six numbers of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"; only the port is used.
std::optional<std::uint16_t> passive_port(std::string_view text) {
  const auto open = text.find('(');
  std::string_view rest = open == std::string_view::npos ? text.substr(4) : text.substr(open + 1);
  int numbers[6];
  for (int i = 0; i < 6; ++i) {
    while (!rest.empty() && (rest.front() < '0' || rest.front() > '9')) rest.remove_prefix(1);
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), numbers[i]);
    if (error != std::errc{} || numbers[i] < 0 || numbers[i] > 255) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  // The port arrives as high byte and low byte: "(10,0,0,5,195,80)" gives 195 * 256 + 80 = 50000.
  // The first four numbers are parsed only to get past them.
  const int port = numbers[4] * 256 + numbers[5];
  if (port == 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// "229 Entering Extended Passive Mode (|||port|)".
std::optional<std::uint16_t> extended_passive_port(std::string_view text) {
  const auto first = text.find("|||");
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(first + 3);
  int port = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  // The end test stands before *end, which would otherwise read past the text. "(|||50000|)" gives
  // 50000, while a number without its closing bar is refused.
  if (error != std::errc{} || port <= 0 || port > 65535 || end == rest.data() + rest.size() || *end != '|') {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

// How long one wait may last: until the operation's deadline, and never longer than the
// stall limit. `operation` names the deadline's limit in its failure.
struct Bounds {
  // The maximum time point means no overall deadline, which leaves the stall limit as the only
  // bound; store and retrieve use this while data flows.
  Clock::time_point deadline = Clock::time_point::max();
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds operation{0};
};

std::string limit_text(std::chrono::milliseconds limit) {
  // A limit that is not whole seconds stays in milliseconds: 1500 gives "1500 ms", 1000 gives "1
  // second" and 30000 gives "30 seconds".
  if (limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
  const auto seconds = limit.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

FtpError past_deadline(const Bounds& bounds) {
  return {FtpError::Kind::kDeadline, "the server did not finish answering within " + limit_text(bounds.operation)};
}

// Waits until the socket is ready, the stall limit passes or the deadline is reached. Success also
// covers a closed or failed socket, since poll reports those as events; the send or recv that
// follows finds out which it is.
FtpResult<void> wait_ready(int fd, short events, const Bounds& bounds) {
  while (true) {
    const auto now = Clock::now();
    if (now >= bounds.deadline) return std::unexpected(past_deadline(bounds));
    auto wait = bounds.stall;
    // Rounded up, because poll takes whole milliseconds: with 0.4 ms left, rounding down would
    // give a wait of 0 and report a stall just before the deadline.
    if (bounds.deadline - now < wait) wait = std::chrono::ceil<std::chrono::milliseconds>(bounds.deadline - now);
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
    if (ready > 0) return {};
    // A signal ended the wait early; the loop works out the time left to the deadline again.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(transport_error(errno));
    // Poll timed out. If the deadline has passed, the failure names the operation's limit;
    // otherwise the server merely stalled.
    if (Clock::now() >= bounds.deadline) return std::unexpected(past_deadline(bounds));
    return std::unexpected(transport_error(EAGAIN));
  }
}

FtpResult<void> send_all(int fd, std::string_view bytes, const Bounds& bounds) {
  while (!bytes.empty()) {
    if (auto ready = wait_ready(fd, POLLOUT, bounds); !ready) return ready;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that could
    // end the process. MSG_DONTWAIT keeps send from blocking beyond the bounds that wait_ready
    // enforces.
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(transport_error(errno));
    }
    // send may take only part of the bytes, so the rest goes round again with a fresh stall limit
    // but the same deadline.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// Bytes received, 0 at the end, or the failure.
FtpResult<std::size_t> receive(int fd, char* buffer, std::size_t size, const Bounds& bounds) {
  while (true) {
    if (auto ready = wait_ready(fd, POLLIN, bounds); !ready) return std::unexpected(ready.error());
    const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    // Readiness can be gone by the time recv runs; that and a signal lead back to wait_ready
    // rather than to a failure.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(transport_error(errno));
  }
}

void strip_carriage_return(std::string_view& line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
}

}  // namespace

bool is_safe_ftp_argument(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void set_socket_time_limits(int fd, std::chrono::milliseconds limit) {
  timeval value{};
  // Split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// Descriptors that the exit callback may shut down while the client's thread is using them. They
// are only borrowed here: the mutex guards the numbers, -1 means none, and closing stays with the
// UniqueFd owners. It is held by shared_ptr, so the callback's copy keeps it alive.
struct FtpClient::OpenSockets {
  std::mutex mutex;
  int control = -1;
  int data = -1;

  void set_data(int fd) {
    std::lock_guard lock(mutex);
    data = fd;
  }
  void shut_down() {
    std::lock_guard lock(mutex);
    for (const int fd : {control, data}) {
      // Shutdown rather than close: it wakes a thread waiting on the socket, yet the descriptor
      // number stays taken until its owner closes it.
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
  }
};

// A data connection, among the sockets the exit shuts down until it is closed.
class FtpClient::DataSocket {
 public:
  DataSocket(UniqueFd fd, std::shared_ptr<OpenSockets> open) : fd_(std::move(fd)), open_(std::move(open)) {
    open_->set_data(fd_.get());
  }
  // Moving empties the source's open_, so the destructor of the moved-from object does not clear
  // the registration that the new owner relies on.
  DataSocket(DataSocket&& other) noexcept = default;
  DataSocket& operator=(DataSocket&&) = delete;
  ~DataSocket() { reset(); }

  int get() const { return fd_.get(); }
  void reset() {
    // Unregistered before closing. In the other order the system could reuse the number in
    // between, and the exit would shut down an unrelated socket.
    if (open_) open_->set_data(-1);
    fd_.reset();
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<OpenSockets> open_;
};

FtpClient::FtpClient(UniqueFd control, FtpTimings timings, std::shared_ptr<ExitSet> exits)
    : control_(std::move(control)), timings_(timings), open_(std::make_shared<OpenSockets>()) {
  // Set before joining the exit set, so the callback finds the control socket whenever it runs.
  open_->control = control_.get();
  if (!ExitSet::join(exits, [open = open_] { open->shut_down(); }, at_exit_)) {
    broken_ = protocol_error("Korvelt Terminal is closing");
  }
}

// Sets the deadline that the control reads and writes of this operation share. It does not restart
// between the steps, so a slow first reply leaves less time for the next one.
FtpResult<void> FtpClient::begin(std::chrono::milliseconds limit) {
  if (broken_) return std::unexpected(*broken_);
  limit_ = limit;
  deadline_ = Clock::now() + limit;
  return {};
}

std::unexpected<FtpError> FtpClient::broke(FtpError error) {
  // The first failure is kept as the cause that later operations report; the caller still gets the
  // present one.
  if (!broken_) broken_ = error;
  return std::unexpected(std::move(error));
}

FtpResult<void> FtpClient::send_line(const std::string& line) {
  // Checked before the line end is added, because a CR or LF inside an argument would start a
  // second command. Nothing has been sent yet, so broken_ stays unset.
  if (!is_safe_ftp_argument(line)) return std::unexpected(unsafe_text("command"));
  if (auto sent = send_all(control_.get(), line + "\r\n", Bounds{deadline_, timings_.io_limit, limit_}); !sent) {
    return broke(sent.error());
  }
  return {};
}

// Reads one whole reply, which may span lines: "230-Welcome" opens it and "230 Done" ends it, and
// only that last line is returned. Bytes received beyond a line stay in buffered_ for the next
// line or the next call.
FtpResult<FtpReply> FtpClient::read_reply() {
  std::optional<int> code;
  std::size_t lines = 0;
  while (true) {
    std::size_t end = buffered_.find('\n');
    while (end == std::string::npos) {
      // Tested before each receive while no line end has been found, so a server that never sends
      // one cannot make the buffer grow without end.
      if (buffered_.size() > kLongestLine) return broke(protocol_error("the server's reply is too long"));
      char chunk[4096];
      auto got = receive(control_.get(), chunk, sizeof chunk, Bounds{deadline_, timings_.io_limit, limit_});
      if (!got) return broke(got.error());
      if (*got == 0) return broke(protocol_error("the server closed the connection"));
      buffered_.append(chunk, *got);
      end = buffered_.find('\n');
    }
    if (++lines > timings_.reply_line_limit) {
      return broke(
          protocol_error("the server's reply has more than " + std::to_string(timings_.reply_line_limit) + " lines"));
    }
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool numbered = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                          std::isdigit(static_cast<unsigned char>(line[1])) &&
                          std::isdigit(static_cast<unsigned char>(line[2]));
    if (!code) {
      // Only the first line must carry a code; later lines of a multi-line reply may hold free
      // text.
      if (!numbered) return broke(protocol_error("unexpected reply: " + line));
      code = std::stoi(line.substr(0, 3));
    }
    // The last line of a reply is the code followed by a space (or nothing).
    if (numbered && std::stoi(line.substr(0, 3)) == *code && (line.size() == 3 || line[3] == ' ')) {
      return FtpReply{*code, line};
    }
  }
}

FtpResult<FtpReply> FtpClient::command(const std::string& line) {
  if (auto sent = send_line(line); !sent) return std::unexpected(sent.error());
  return read_reply();
}

FtpResult<void> FtpClient::expect(const std::string& line, std::initializer_list<int> codes) {
  if (auto begun = begin(); !begun) return begun;
  auto reply = command(line);
  if (!reply) return std::unexpected(reply.error());
  for (const int code : codes) {
    if (reply->code == code) return {};
  }
  return std::unexpected(describe(*reply));
}

// A 1xx reply, such as 120 for a server that is not ready yet, is skipped and the next one
// awaited. All of them share one deadline, so repeated delays cannot prolong the wait.
FtpResult<void> FtpClient::read_greeting() {
  if (auto begun = begin(); !begun) return begun;
  while (true) {
    auto reply = read_reply();
    if (!reply) return std::unexpected(reply.error());
    if (reply->code == 220) return {};
    if (!preliminary(reply->code)) return std::unexpected(describe(*reply));
  }
}

FtpResult<void> FtpClient::login(const std::string& user, const std::string& password) {
  if (auto begun = begin(); !begun) return begun;
  auto reply = command("USER " + user);
  if (!reply) return std::unexpected(reply.error());
  if (reply->code == 230) return {};
  if (reply->code != 331) return std::unexpected(describe(*reply));
  // send_line would refuse this text too, but would call it a command; checking here lets the
  // error name the password.
  if (!is_safe_ftp_argument(password)) return std::unexpected(unsafe_text("password"));
  auto answer = command("PASS " + password);
  if (!answer) return std::unexpected(answer.error());
  if (answer->code == 230 || answer->code == 202) return {};
  return std::unexpected(describe(*answer));
}

FtpResult<void> FtpClient::binary() { return expect("TYPE I", {200}); }

FtpResult<FtpClient::DataSocket> FtpClient::open_data_connection() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // The peer's address is reused for the data connection and only its port is replaced below. Its
  // family also picks the command, since a PASV reply can carry only an IPv4 address.
  if (::getpeername(control_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return broke(transport_error(errno));
  }
  const bool v6 = peer.ss_family == AF_INET6;
  auto reply = command(v6 ? "EPSV" : "PASV");
  if (!reply) return std::unexpected(reply.error());
  if (reply->code != (v6 ? 229 : 227)) return std::unexpected(describe(*reply));
  const auto port = v6 ? extended_passive_port(reply->text) : passive_port(reply->text);
  if (!port) return std::unexpected(protocol_error("unreadable passive reply: " + reply->text));
  // Only the port is taken: the data connection goes to the server we are talking to.
  if (v6) {
    reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(*port);
  } else {
    reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(*port);
  }
  // Whichever comes first: the operation's deadline or the connect limit counted from now.
  auto data = tcp_connect_to(&peer, length, std::min(deadline_, Clock::now() + timings_.connect_limit));
  // Not recorded as broken: the passive command has had its full reply, so the control connection
  // is still in step.
  if (!data) return std::unexpected(protocol_error("data connection failed: " + data.error().detail));
  set_socket_time_limits(data->get(), timings_.io_limit);
  return DataSocket(std::move(*data), open_);
}

FtpResult<void> FtpClient::start_transfer(const std::string& line) {
  auto reply = command(line);
  if (!reply) return std::unexpected(reply.error());
  // A 1xx reply promises a second one at the end, which finish_transfer must read. Any other reply
  // is already final, so callers return without waiting for more.
  if (!preliminary(reply->code)) return std::unexpected(describe(*reply));
  return {};
}

FtpResult<void> FtpClient::finish_transfer() {
  auto reply = read_reply();
  if (!reply) return std::unexpected(reply.error());
  if (reply->code == 226 || reply->code == 250) return {};
  return std::unexpected(describe(*reply));
}

FtpResult<void> FtpClient::list(const std::optional<std::string>& path,
                                const std::function<bool(std::string_view)>& take) {
  if (path && !is_safe_ftp_argument(*path)) return std::unexpected(unsafe_text("path"));
  if (auto begun = begin(); !begun) return begun;
  auto data = open_data_connection();
  if (!data) return std::unexpected(data.error());
  if (auto started = start_transfer(path ? "LIST " + *path : std::string("LIST")); !started) {
    return std::unexpected(started.error());
  }
  // The listing's data shares the deadline with its commands, unlike the file data in store and
  // retrieve.
  const Bounds bounds{deadline_, timings_.io_limit, limit_};
  std::string pending;
  char chunk[16384];
  bool wanted = true;
  while (wanted) {
    auto got = receive(data->get(), chunk, sizeof chunk, bounds);
    if (!got) return broke(got.error());
    if (*got == 0) break;
    pending.append(chunk, *got);
    std::size_t start = 0;
    // Hands over the complete lines and keeps the rest: "a\r\nb\r\nc" gives "a" and "b", start
    // ends at 6, and "c" waits for the next chunk.
    for (std::size_t end; wanted && (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      strip_carriage_return(line);
      wanted = take(line);
    }
    pending.erase(0, start);
    if (pending.size() > kLongestLine) return broke(protocol_error("the server's listing has a line that is too long"));
  }
  // The zero stall limit means ABOR goes out only if the socket can take it at once.
  if (!wanted) {
    // Enough is known: the rest is not read. The server may answer the abort as it likes,
    // so the connection is left rather than waited on.
    data->reset();
    (void)send_all(control_.get(), "ABOR\r\n", Bounds{deadline_, std::chrono::milliseconds(0), limit_});
    (void)broke(protocol_error("the listing was cut short"));
    return {};
  }
  // The last line may come without a line end.
  if (!pending.empty()) {
    std::string_view line(pending);
    strip_carriage_return(line);
    take(line);
  }
  data->reset();
  return finish_transfer();
}

FtpResult<void> FtpClient::change_folder(const std::string& path) { return expect("CWD " + path, {200, 250}); }
FtpResult<void> FtpClient::make_folder(const std::string& path) { return expect("MKD " + path, {257, 200}); }
FtpResult<void> FtpClient::remove_folder(const std::string& path) { return expect("RMD " + path, {250, 200}); }
FtpResult<void> FtpClient::remove_file(const std::string& path) { return expect("DELE " + path, {250, 200}); }

FtpResult<void> FtpClient::store(const std::string& path,
                                 const std::function<FtpResult<std::size_t>(char*, std::size_t)>& source) {
  if (!is_safe_ftp_argument(path)) return std::unexpected(unsafe_text("path"));
  if (auto begun = begin(); !begun) return begun;
  auto data = open_data_connection();
  if (!data) return std::unexpected(data.error());
  if (auto started = start_transfer("STOR " + path); !started) return std::unexpected(started.error());
  // A file's data takes as long as it takes; only a stall ends it.
  const Bounds streaming{Clock::time_point::max(), timings_.io_limit, timings_.io_limit};
  std::string buffer(131072, '\0');
  while (true) {
    auto got = source(buffer.data(), buffer.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (auto sent = send_all(data->get(), std::string_view(buffer.data(), *got), streaming); !sent) {
      return broke(sent.error());
    }
  }
  data->reset();  // the end of the data connection ends the file
  // A new deadline for the final reply, because a long upload may have outlasted the one set at
  // the start.
  if (auto begun = begin(); !begun) return begun;
  return finish_transfer();
}

FtpResult<void> FtpClient::retrieve(const std::string& path, const std::function<FtpResult<void>()>& open,
                                    const std::function<FtpResult<void>(std::string_view)>& sink) {
  if (!is_safe_ftp_argument(path)) return std::unexpected(unsafe_text("path"));
  if (auto begun = begin(); !begun) return begun;
  auto data = open_data_connection();
  if (!data) return std::unexpected(data.error());
  if (auto started = start_transfer("RETR " + path); !started) return std::unexpected(started.error());
  const Bounds streaming{Clock::time_point::max(), timings_.io_limit, timings_.io_limit};
  // If open fails, the loop is skipped, but the data connection is still closed and the final
  // reply read, so the next command does not receive this transfer's answer.
  FtpResult<void> outcome = open();
  std::string buffer(131072, '\0');
  while (outcome) {
    auto got = receive(data->get(), buffer.data(), buffer.size(), streaming);
    if (!got) {
      // Marks the client broken, so the begin below fails and no final reply is awaited.
      outcome = broke(got.error());
      break;
    }
    if (*got == 0) break;
    outcome = sink(std::string_view(buffer.data(), *got));
  }
  data->reset();
  FtpResult<void> finished = begin();
  if (finished) finished = finish_transfer();
  // The local or transfer failure comes first: closing the data connection early may make the
  // server complain as well, and that would hide the real cause.
  if (!outcome) return outcome;
  return finished;
}

void FtpClient::quit() {
  // begin also refuses a broken connection, in which case no QUIT is sent.
  if (!begin(std::min(timings_.operation_limit, kQuitLimit))) return;
  (void)command("QUIT");
}

}  // namespace korvelt
