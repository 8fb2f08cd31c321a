/*
 * Provides loopback TCP servers and blocking client helpers for tests. TcpTarget has one thread
 * that accepts and one worker per connection that plays the chosen mode; StalledTarget fills its
 * own accept queue and never accepts. Both get their listener from listen_loopback() with port 0
 * and learn the number through bound_port(). On the client side, echo_through() joins
 * connect_loopback(), send_all() and recv_until_eof() into one round trip, while sockets_of_port()
 * watches connections from outside through /proc.
 */
#include "tests/support/tcp_peers.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <random>

namespace korvelt::testing_support {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

void set_timeouts(int fd, int timeout_ms) {
  // The microseconds field holds only the part below a second: 1500 ms becomes 1 s and 500000 us.
  // A time-out of 0 means waiting without limit.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

std::uint16_t bound_port(int fd) {
  // Zeroed first, so that a failed getsockname yields port 0.
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TcpTarget::TcpTarget(Mode mode) : mode_(mode), listener_(listen_loopback(0, 128)) {
  port_ = bound_port(listener_.get());
  // Started in the body rather than the initializer list, because the thread uses mutex_ and
  // workers_, which are declared after acceptor_ and so constructed later.
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd ready{listener_.get(), POLLIN, 0};
      // The 50 ms bound lets the loop notice stopping_ when no client comes.
      if (::poll(&ready, 1, 50) <= 0) continue;
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.valid()) continue;
      ++accepted_;
      set_timeouts(connection.get(), 20000);
      std::lock_guard lock(mutex_);
      // Captures are const inside this lambda, so the descriptor sits behind a pointer from which
      // serve() can take it over.
      workers_.emplace_back([this, fd = std::make_shared<UniqueFd>(std::move(connection))] { serve(std::move(*fd)); });
    }
  });
}

TcpTarget::~TcpTarget() {
  stopping_ = true;
  // The acceptor goes first: once it has ended, no worker can be added while the list is joined. A
  // worker whose client stays silent holds this up until its receive times out, 20 s after it
  // began.
  acceptor_.join();
  std::lock_guard lock(mutex_);
  for (auto& worker : workers_) worker.join();
}

void TcpTarget::serve(UniqueFd connection) {
  const int fd = connection.get();
  switch (mode_) {
    case Mode::kEcho: {
      char buffer[65536];
      ssize_t got;
      while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        if (!send_all(fd, std::string(buffer, static_cast<std::size_t>(got)))) return;
      }
      return;
    }
    case Mode::kReplyAfterEof:
      // Nothing is sent until the client shuts down its sending side, so this checks that a
      // half-close gets through and the other direction stays open.
      send_all(fd, "reply:" + recv_until_eof(fd));
      return;
    case Mode::kGreetAndClose:
      send_all(fd, "bye");
      ::shutdown(fd, SHUT_WR);
      // Closing with unread data can reset the connection and cost the client the "bye", so the
      // client's bytes are drained first.
      recv_until_eof(fd);
      return;
  }
}

StalledTarget::StalledTarget() : listener_(listen_loopback(0, 0)) {
  port_ = bound_port(listener_.get());
  // Non-blocking connects fill the accept queue until one no longer completes.
  for (int i = 0; i < 8; ++i) {
    UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect_to_loopback(filler.get(), port_);
    fillers_.push_back(std::move(filler));
  }
  // The fillers still in SYN_SENT are the baseline for connecting(). If one of the 8 completes, 7
  // remain; a later total of 9 then means 2 foreign connects.
  own_connecting_ = sockets_of_port(port_).connecting;
}

std::size_t StalledTarget::connecting() const {
  const std::size_t all = sockets_of_port(port_).connecting;
  return all > own_connecting_ ? all - own_connecting_ : 0;  // its own give up after minutes
}

UniqueFd listen_loopback(std::uint16_t port, int backlog) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = loopback(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), backlog) != 0) {
    return {};
  }
  return fd;
}

int connect_to_loopback(int fd, std::uint16_t port) {
  const sockaddr_in address = loopback(port);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::uint16_t free_tcp_port() {
  UniqueFd fd = listen_loopback(0, 1);
  return bound_port(fd.get());
}

PortSockets sockets_of_port(std::uint16_t port) {
  constexpr std::string_view kSynSent = "02", kTimeWait = "06", kClose = "07", kListen = "0A";
  const auto port_of = [](const std::string& address) {
    const auto colon = address.find(':');
    // Ports are in hexadecimal after the colon: "0100007F:1F90" gives 8080.
    return colon == std::string::npos ? 0UL : std::stoul(address.substr(colon + 1), nullptr, 16);
  };
  PortSockets found;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    // The field reads "sent:received", so "00000000:00000003" adds 3 waiting clients.
    if (state == kListen && port_of(local) == port) {
      // A listener's receive queue is the number of connections waiting to be accepted.
      found.backlog += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    } else if (port_of(remote) == port) {
      // Matching on the remote port counts a loopback connection once, by its client's row,
      // although both ends are listed. One in SYN_SENT adds to `held` as well as to `connecting`.
      if (state == kSynSent) ++found.connecting;
      if (state != kTimeWait && state != kClose) ++found.held;
    }
  }
  return found;
}

UniqueFd connect_loopback(std::uint16_t port, int timeout_ms) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Set before the connect, since on Linux the send time-out also bounds how long connect blocks.
  set_timeouts(fd.get(), timeout_ms);
  if (connect_to_loopback(fd.get(), port) != 0) return {};
  return fd;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE would end
    // the test program. On false, part of the bytes may already have been sent.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string recv_until_eof(int fd, std::size_t limit) {
  std::string out;
  char buffer[65536];
  // The limit is checked between reads, so the result can exceed it by most of a buffer.
  while (out.size() < limit) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

std::string echo_through(std::uint16_t port, const std::string& payload) {
  UniqueFd fd = connect_loopback(port);
  if (!fd.valid()) return "connect failed";
  // A payload larger than the socket buffers would block both sides if it were all written before
  // any reading. The shutdown gives the echo server its end of file, and its close in turn ends
  // the read below.
  std::thread writer([&] {
    send_all(fd.get(), payload);
    ::shutdown(fd.get(), SHUT_WR);
  });
  // One byte more than expected, so a correct echo is read up to end of file and surplus bytes
  // show up in the result.
  std::string back = recv_until_eof(fd.get(), payload.size() + 1);
  writer.join();
  return back;
}

// The same seed gives the same bytes on every run, and a shorter result is a prefix of a longer
// one.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (auto& byte : out) byte = static_cast<char>(generator() & 0xff);
  return out;
}

}  // namespace korvelt::testing_support
