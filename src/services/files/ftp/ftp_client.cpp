#include "services/files/ftp/ftp_client.h"

#include <netinet/in.h>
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

std::string transport_error(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return "the server did not answer in time";
  return std::strerror(error);
}

bool preliminary(int code) { return code >= 100 && code < 200; }

std::string describe(const FtpReply& reply) { return reply.text; }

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
  if (error != std::errc{} || port <= 0 || port > 65535 || end == rest.data() + rest.size() || *end != '|') {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

FtpResult<void> send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(transport_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// Bytes received, 0 at the end, or the failure.
FtpResult<std::size_t> receive(int fd, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = ::recv(fd, buffer, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(transport_error(errno));
  }
}

}  // namespace

bool is_safe_ftp_argument(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void set_socket_time_limits(int fd, std::chrono::milliseconds limit) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

FtpClient::FtpClient(UniqueFd control, FtpTimings timings) : control_(std::move(control)), timings_(timings) {}

FtpResult<void> FtpClient::send_line(const std::string& line) {
  if (!is_safe_ftp_argument(line)) return std::unexpected(std::string("the command holds a line break or NUL"));
  return send_all(control_.get(), line + "\r\n");
}

FtpResult<FtpReply> FtpClient::read_reply() {
  std::optional<int> code;
  while (true) {
    std::size_t end = buffered_.find('\n');
    while (end == std::string::npos) {
      if (buffered_.size() > 65536) return std::unexpected(std::string("the server's reply is too long"));
      char chunk[4096];
      auto got = receive(control_.get(), chunk, sizeof chunk);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(std::string("the server closed the connection"));
      buffered_.append(chunk, *got);
      end = buffered_.find('\n');
    }
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool numbered = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                          std::isdigit(static_cast<unsigned char>(line[1])) &&
                          std::isdigit(static_cast<unsigned char>(line[2]));
    if (!code) {
      if (!numbered) return std::unexpected("unexpected reply: " + line);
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
  auto reply = command(line);
  if (!reply) return std::unexpected(reply.error());
  for (const int code : codes) {
    if (reply->code == code) return {};
  }
  return std::unexpected(describe(*reply));
}

FtpResult<void> FtpClient::read_greeting() {
  while (true) {
    auto reply = read_reply();
    if (!reply) return std::unexpected(reply.error());
    if (reply->code == 220) return {};
    if (!preliminary(reply->code)) return std::unexpected(describe(*reply));
  }
}

FtpResult<void> FtpClient::login(const std::string& user, const std::string& password) {
  auto reply = command("USER " + user);
  if (!reply) return std::unexpected(reply.error());
  if (reply->code == 230) return {};
  if (reply->code != 331) return std::unexpected(describe(*reply));
  if (!is_safe_ftp_argument(password)) return std::unexpected(std::string("the password holds a line break or NUL"));
  auto answer = command("PASS " + password);
  if (!answer) return std::unexpected(answer.error());
  if (answer->code == 230 || answer->code == 202) return {};
  return std::unexpected(describe(*answer));
}

FtpResult<void> FtpClient::binary() { return expect("TYPE I", {200}); }

FtpResult<UniqueFd> FtpClient::open_data_connection() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(control_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return std::unexpected(transport_error(errno));
  }
  const bool v6 = peer.ss_family == AF_INET6;
  auto reply = command(v6 ? "EPSV" : "PASV");
  if (!reply) return std::unexpected(reply.error());
  if (reply->code != (v6 ? 229 : 227)) return std::unexpected(describe(*reply));
  const auto port = v6 ? extended_passive_port(reply->text) : passive_port(reply->text);
  if (!port) return std::unexpected("unreadable passive reply: " + reply->text);
  // Only the port is taken: the data connection goes to the server we are talking to.
  if (v6) {
    reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(*port);
  } else {
    reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(*port);
  }
  auto data = tcp_connect_to(&peer, length, Clock::now() + timings_.connect_limit);
  if (!data) return std::unexpected("data connection failed: " + data.error().detail);
  set_socket_time_limits(data->get(), timings_.io_limit);
  return std::move(*data);
}

FtpResult<void> FtpClient::start_transfer(const std::string& line) {
  auto reply = command(line);
  if (!reply) return std::unexpected(reply.error());
  if (!preliminary(reply->code)) return std::unexpected(describe(*reply));
  return {};
}

FtpResult<void> FtpClient::finish_transfer() {
  auto reply = read_reply();
  if (!reply) return std::unexpected(reply.error());
  if (reply->code == 226 || reply->code == 250) return {};
  return std::unexpected(describe(*reply));
}

FtpResult<std::vector<std::string>> FtpClient::list(const std::optional<std::string>& path) {
  if (path && !is_safe_ftp_argument(*path)) return std::unexpected(std::string("the path holds a line break or NUL"));
  auto data = open_data_connection();
  if (!data) return std::unexpected(data.error());
  if (auto started = start_transfer(path ? "LIST " + *path : std::string("LIST")); !started) {
    return std::unexpected(started.error());
  }
  std::string text;
  char chunk[16384];
  while (true) {
    auto got = receive(data->get(), chunk, sizeof chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    text.append(chunk, *got);
  }
  data->reset();
  if (auto finished = finish_transfer(); !finished) return std::unexpected(finished.error());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

FtpResult<void> FtpClient::change_folder(const std::string& path) { return expect("CWD " + path, {200, 250}); }
FtpResult<void> FtpClient::make_folder(const std::string& path) { return expect("MKD " + path, {257, 200}); }
FtpResult<void> FtpClient::remove_folder(const std::string& path) { return expect("RMD " + path, {250, 200}); }
FtpResult<void> FtpClient::remove_file(const std::string& path) { return expect("DELE " + path, {250, 200}); }

FtpResult<void> FtpClient::store(const std::string& path,
                                 const std::function<FtpResult<std::size_t>(char*, std::size_t)>& source) {
  if (!is_safe_ftp_argument(path)) return std::unexpected(std::string("the path holds a line break or NUL"));
  auto data = open_data_connection();
  if (!data) return std::unexpected(data.error());
  if (auto started = start_transfer("STOR " + path); !started) return std::unexpected(started.error());
  std::string buffer(131072, '\0');
  while (true) {
    auto got = source(buffer.data(), buffer.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (auto sent = send_all(data->get(), std::string_view(buffer.data(), *got)); !sent) return sent;
  }
  data->reset();  // the end of the data connection ends the file
  return finish_transfer();
}

FtpResult<void> FtpClient::retrieve(const std::string& path, const std::function<FtpResult<void>()>& open,
                                    const std::function<FtpResult<void>(std::string_view)>& sink) {
  if (!is_safe_ftp_argument(path)) return std::unexpected(std::string("the path holds a line break or NUL"));
  auto data = open_data_connection();
  if (!data) return std::unexpected(data.error());
  if (auto started = start_transfer("RETR " + path); !started) return std::unexpected(started.error());
  FtpResult<void> outcome = open();
  std::string buffer(131072, '\0');
  while (outcome) {
    auto got = receive(data->get(), buffer.data(), buffer.size());
    if (!got) {
      outcome = std::unexpected(got.error());
      break;
    }
    if (*got == 0) break;
    outcome = sink(std::string_view(buffer.data(), *got));
  }
  data->reset();
  auto finished = finish_transfer();
  if (!outcome) return outcome;
  return finished;
}

void FtpClient::quit() { (void)command("QUIT"); }

}  // namespace korvelt
