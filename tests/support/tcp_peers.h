#pragma once
// Plain TCP peers on 127.0.0.1 for forwarding tests: a target server that echoes, answers
// after the client's end of file, or speaks first and closes; a target that never
// completes a connect (its backlog is full); and blocking client helpers. Each server
// runs on threads of its own and stops when dropped.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace korvelt::testing_support {

class TcpTarget {
 public:
  enum class Mode {
    kEcho,             // sends back every byte, closes after the client's end of file
    kReplyAfterEof,    // reads to end of file, then sends "reply:" + what it read and closes
    kGreetAndClose,    // sends "bye" and closes its sending side, then waits for the client
  };
  explicit TcpTarget(Mode mode);
  ~TcpTarget();
  TcpTarget(const TcpTarget&) = delete;
  TcpTarget& operator=(const TcpTarget&) = delete;

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void serve(UniqueFd connection);

  Mode mode_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

// A listener whose backlog is full, so a further connect to it never completes.
class StalledTarget {
 public:
  StalledTarget();
  std::uint16_t port() const { return port_; }
  // Connections of others still trying to reach it (its own fillers aside).
  std::size_t connecting() const;

 private:
  UniqueFd listener_;
  std::vector<UniqueFd> fillers_;
  std::uint16_t port_ = 0;
  std::size_t own_connecting_ = 0;
};

std::uint16_t free_tcp_port();

// The system's IPv4 TCP sockets of a port, as /proc lists them: connections to it still
// connecting (SYN sent), connections to it still held open (TIME_WAIT and closed ones
// aside), and clients waiting in its listener's backlog.
struct PortSockets {
  std::size_t connecting = 0;
  std::size_t held = 0;
  std::size_t backlog = 0;
};
PortSockets sockets_of_port(std::uint16_t port);
// A listener on 127.0.0.1:`port` (0 picks a free one); invalid when the port is taken.
UniqueFd listen_loopback(std::uint16_t port, int backlog);
// The local port a socket is bound to.
std::uint16_t bound_port(int fd);
// connect(2) of the socket `fd` to 127.0.0.1:`port`: 0, or -1 with errno set.
int connect_to_loopback(int fd, std::uint16_t port);
// A connected blocking socket with receive and send time-outs, or an invalid one.
UniqueFd connect_loopback(std::uint16_t port, int timeout_ms = 20000);
bool send_all(int fd, const std::string& bytes);
// Reads until end of stream, an error, or `limit` bytes.
std::string recv_until_eof(int fd, std::size_t limit = std::string::npos);
// `size` bytes sent while the same number is read back, on two threads; the bytes read.
std::string echo_through(std::uint16_t port, const std::string& payload);
std::string random_bytes(std::size_t size, unsigned seed);

}  // namespace korvelt::testing_support
