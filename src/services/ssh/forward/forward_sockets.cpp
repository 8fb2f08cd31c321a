/*
 * Turns host texts into socket addresses, and those into listening or connecting TCP sockets. One
 * getaddrinfo helper serves both numeric texts, answered on the spot, and names, looked up on a
 * detached thread that stores its answer under a mutex and then signals an eventfd. The resulting
 * AddressList goes whole to bind_listener, which also passes on its failure text, or one address
 * at a time to start_connect. The outcome of a pending connect is read with finished_connect_error
 * once the socket polls writable.
 */
#include "services/ssh/forward/forward_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace korvelt {

namespace {

// A burst of clients waits in the system's queue instead of having its connects dropped.
constexpr int kListenBacklog = SOMAXCONN;

// `code` receives getaddrinfo's raw result, so a caller can tell one kind of failure from another;
// the list itself carries only the text.
AddressList lookup(const std::string& host, std::uint16_t port, bool passive, int extra_flags, int& code) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = extra_flags | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  AddressList out;
  if (code != 0) {
    out.failure = gai_strerror(code);
    return out;
  }
  // Each address is copied into a vector of its own because freeaddrinfo releases the whole chain
  // below.
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
    out.addresses.push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                             std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
  }
  freeaddrinfo(found);
  return out;
}

const sockaddr* as_sockaddr(const SocketAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.bytes.data());
}

}  // namespace

std::optional<AddressList> numeric_addresses(const std::string& host, std::uint16_t port, bool passive) {
  int code = 0;
  AddressList list = lookup(host, port, passive, AI_NUMERICHOST, code);
  if (code == EAI_NONAME) return std::nullopt;
  return list;
}

std::shared_ptr<BackgroundLookup> BackgroundLookup::start(std::string host, std::uint16_t port, bool passive) {
  auto job = std::make_shared<BackgroundLookup>();
  job->wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  try {
    // The lambda holds its own shared_ptr, which keeps the mutex, the answer and the descriptor
    // alive until the worker ends, even if the caller has let go of the job.
    std::thread([job, host = std::move(host), port, passive] {
      int code = 0;
      AddressList answer = lookup(host, port, passive, 0, code);
      {
        std::lock_guard lock(job->mutex_);
        job->answer_ = std::move(answer);
      }
      // Written only after the answer is stored: a reader woken by the descriptor must find the
      // answer in place.
      const std::uint64_t one = 1;
      (void)!::write(job->fd(), &one, sizeof one);
    }).detach();
  } catch (const std::system_error& error) {
    // When no thread could be started, the error text becomes the answer and the descriptor is
    // signalled here, so the caller handles this like any failed lookup.
    std::lock_guard lock(job->mutex_);
    job->answer_ = AddressList{{}, error.what()};
    const std::uint64_t one = 1;
    (void)!::write(job->fd(), &one, sizeof one);
  }
  return job;
}

std::optional<AddressList> BackgroundLookup::take() {
  std::lock_guard lock(mutex_);
  // The exchange empties the slot, so an answer is handed out once and a second call gets nullopt;
  // moving out of the optional alone would leave it engaged.
  return std::exchange(answer_, std::nullopt);
}

BoundListener bind_listener(const AddressList& addresses) {
  if (!addresses.failure.empty()) return {{}, 0, addresses.failure};
  if (addresses.addresses.empty()) return {{}, 0, "could not resolve to any address"};
  int last_error = 0;
  // A failure moves on to the next address; only the last errno is reported, and only if none of
  // them could be bound and listened on.
  for (const auto& address : addresses.addresses) {
    UniqueFd fd(::socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol));
    if (!fd.valid()) {
      last_error = errno;
      continue;
    }
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), as_sockaddr(address), static_cast<socklen_t>(address.bytes.size())) != 0 ||
        ::listen(fd.get(), kListenBacklog) != 0) {
      last_error = errno;
      continue;
    }
    // The port is read back from the socket because a request for port 0 lets the system choose
    // one. It stays 0 if getsockname fails.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    std::uint16_t port = 0;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
      port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    return {std::move(fd), port, {}};
  }
  return {{}, 0, errno_text(last_error)};
}

StartedConnect start_connect(const SocketAddress& address) {
  UniqueFd fd(::socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol));
  if (!fd.valid()) return {{}, errno};
  // On a non-blocking socket EINPROGRESS means the connect is under way, so it counts as started
  // and returns error 0.
  if (::connect(fd.get(), as_sockaddr(address), static_cast<socklen_t>(address.bytes.size())) != 0 &&
      errno != EINPROGRESS) {
    return {{}, errno};
  }
  send_without_delay(fd.get());
  return {std::move(fd), 0};
}

void send_without_delay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int finished_connect_error(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // SO_ERROR holds the result of the asynchronous connect, and reading it clears it, so a second
  // call would not report the same error again.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

std::pair<std::string, int> peer_of(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    if (peer.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
      if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return {text, ntohs(v4->sin_port)};
    } else if (peer.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
      if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return {text, ntohs(v6->sin6_port)};
    }
  }
  return {"127.0.0.1", 0};
}

bool accept_error_is_transient(int error) {
  // EAGAIN falls under the default and yields false, so a caller has to recognise an empty accept
  // queue before asking here.
  switch (error) {
    case ECONNABORTED:
    case EINTR:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace korvelt
