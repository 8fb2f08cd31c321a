/*
 * Turns a host name or a ready socket address into a connected TCP socket, with one deadline
 * spanning the lookup and the connect attempts. The lookup runs on a helper thread; its address
 * list then feeds a non-blocking connect that is waited for with poll. The path that tries several
 * addresses returns its socket still non-blocking, while the two single-address paths switch it to
 * blocking mode first.
 */
#include "services/ssh/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace korvelt {

namespace {

using Clock = std::chrono::steady_clock;

// Frees the whole linked list at once, so entries reached through ai_next live only as long as the
// pointer to its head.
struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

struct Lookup {
  int code = 0;
  AddrInfoPtr addresses;
};

// getaddrinfo cannot be bounded, so it runs on a thread of its own that a late answer
// simply outlives.
std::expected<AddrInfoPtr, TcpConnectFailure> resolve(const std::string& host, std::uint16_t port,
                                                      Clock::time_point deadline) {
  // Shared with the thread, which also captures its own copies of the host and port text: after a
  // timeout this function returns while getaddrinfo still runs, and a reference to a local would
  // dangle. A late address list is freed together with the promise.
  auto outcome = std::make_shared<std::promise<Lookup>>();
  auto answer = outcome->get_future();
  std::thread([outcome, host, service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    outcome->set_value(Lookup{code, AddrInfoPtr(found)});
  }).detach();
  if (answer.wait_until(deadline) != std::future_status::ready) {
    return std::unexpected(TcpConnectFailure{true, "name lookup timed out"});
  }
  Lookup lookup = answer.get();
  if (lookup.code != 0) return std::unexpected(TcpConnectFailure{false, gai_strerror(lookup.code), true});
  if (!lookup.addresses) return std::unexpected(TcpConnectFailure{false, "no address", false, true});
  return std::move(lookup.addresses);
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Held at 0 because poll takes a negative timeout as a wait without end.
  return left <= 0 ? 0 : static_cast<int>(left);
}

// 0 on success, otherwise an errno value (ETIMEDOUT when the deadline passed).
int connect_one(int family, const sockaddr* target, socklen_t length, Clock::time_point deadline, UniqueFd& out) {
  // Owned here until the connection is up: an early return closes it, and out is written only on
  // success.
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  if (::connect(fd.get(), target, length) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd watch{fd.get(), POLLOUT, 0};
    int ready;
    do {
      // Recomputed on each turn, so signals that interrupt poll cannot stretch the wait past the
      // deadline.
      ready = ::poll(&watch, 1, remaining_ms(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    // A socket turns writable when the connect fails as well as when it succeeds; SO_ERROR holds
    // the outcome, for instance ECONNREFUSED.
    int error = 0;
    socklen_t error_size = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &error_size);
    if (error != 0) return error;
  }
  // The results of these calls are not checked, so a refused option does not fail the connection.
  // TCP_NODELAY lets small writes leave at once instead of waiting to be merged.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // The kernel's default waits two hours before the first probe; a dead peer is found in
  // about three minutes here.
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  out = std::move(fd);
  return 0;
}

int connect_one(const addrinfo& address, Clock::time_point deadline, UniqueFd& out) {
  return connect_one(address.ai_family, address.ai_addr, address.ai_addrlen, deadline, out);
}

std::expected<UniqueFd, TcpConnectFailure> connected_or_failure(int error, UniqueFd fd, Clock::time_point deadline) {
  if (error == 0) {
    // These callers read and write with blocking calls under their own socket time limits.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  // The kernel can give up with ETIMEDOUT on its own, so the deadline is checked as well before
  // the failure is reported as timed out.
  const bool timed_out = error == ETIMEDOUT && Clock::now() >= deadline;
  return std::unexpected(TcpConnectFailure{timed_out, std::strerror(error)});
}

}  // namespace

std::expected<UniqueFd, TcpConnectFailure> tcp_connect(const std::string& host, std::uint16_t port,
                                                        Clock::time_point deadline) {
  auto addresses = resolve(host, port, deadline);
  if (!addresses) return std::unexpected(addresses.error());
  // Overwritten by the first attempt, since resolve does not succeed with an empty list; if every
  // address fails, the last one's error is reported.
  int last_error = EHOSTUNREACH;
  for (const addrinfo* address = addresses->get(); address != nullptr; address = address->ai_next) {
    UniqueFd fd;
    last_error = connect_one(*address, deadline, fd);
    if (last_error == 0) return fd;
    // Once the time is spent the remaining addresses are not tried; an address that fails earlier
    // just leads to the next.
    if (last_error == ETIMEDOUT && Clock::now() >= deadline) {
      return std::unexpected(TcpConnectFailure{true, std::strerror(ETIMEDOUT)});
    }
  }
  return std::unexpected(TcpConnectFailure{false, std::strerror(last_error)});
}

std::expected<UniqueFd, TcpConnectFailure> tcp_connect_first_address(const std::string& host, std::uint16_t port,
                                                                      Clock::time_point deadline) {
  auto addresses = resolve(host, port, deadline);
  if (!addresses) return std::unexpected(addresses.error());
  UniqueFd fd;
  const int error = connect_one(*addresses->get(), deadline, fd);
  return connected_or_failure(error, std::move(fd), deadline);
}

std::expected<UniqueFd, TcpConnectFailure> tcp_connect_to(const void* address, unsigned length,
                                                           Clock::time_point deadline) {
  const auto* target = static_cast<const sockaddr*>(address);
  UniqueFd fd;
  const int error = connect_one(target->sa_family, target, static_cast<socklen_t>(length), deadline, fd);
  return connected_or_failure(error, std::move(fd), deadline);
}

}  // namespace korvelt
