#pragma once
// The plain-socket side of port forwarding: listeners, outgoing connections that never
// block, the peer address of an accepted connection, and a name lookup that runs off the
// session thread and wakes it through a descriptor. Used on the session thread only,
// except the lookup's own worker.

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace korvelt {

// Resolved socket addresses, in the order the system gave them.
struct SocketAddress {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  std::vector<unsigned char> bytes;
};

struct AddressList {
  std::vector<SocketAddress> addresses;
  std::string failure;  // the lookup's text when it failed
};

// The addresses of a numeric host text, or nothing when the text is a name.
std::optional<AddressList> numeric_addresses(const std::string& host, std::uint16_t port, bool passive);

// A lookup on a thread of its own: `fd()` polls readable once the answer is in. The
// answer outlives the session thread's interest in it, so a late one is simply dropped.
class BackgroundLookup {
 public:
  static std::shared_ptr<BackgroundLookup> start(std::string host, std::uint16_t port, bool passive);
  int fd() const { return wake_.get(); }
  // The answer once `fd()` is readable; nothing before.
  std::optional<AddressList> take();

 private:
  UniqueFd wake_;
  std::mutex mutex_;
  std::optional<AddressList> answer_;
};

// A non-blocking listener on the first address that binds; the failure text otherwise.
struct BoundListener {
  UniqueFd fd;
  std::uint16_t port = 0;
  std::string failure;
};
BoundListener bind_listener(const AddressList& addresses);

// A non-blocking connect started on one address: the socket (connecting or connected),
// or the errno of an immediate failure.
struct StartedConnect {
  UniqueFd fd;
  int error = 0;
};
StartedConnect start_connect(const SocketAddress& address);
// After the socket polled writable: 0 when connected, else the errno.
int finished_connect_error(int fd);
// A carried socket sends each piece at once: a reply that reaches it in two pieces would
// otherwise wait for the peer's delayed acknowledgement of the first.
void send_without_delay(int fd);

// The IP text and port of the connected peer, or "127.0.0.1" and 0.
std::pair<std::string, int> peer_of(int fd);

// Accept errors that pass once the system recovers (a backlog entry gone, descriptors
// or buffers short); the others end the listener.
bool accept_error_is_transient(int error);

std::string errno_text(int error);

}  // namespace korvelt
