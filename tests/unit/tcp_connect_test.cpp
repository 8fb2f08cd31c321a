/*
 * Connects to a loopback listener and reads back the socket options that tcp_connect left on the
 * new descriptor, so the timing is checked by its settings and not by waiting for a peer to die.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/ssh/tcp_connect.h"

namespace korvelt {
namespace {

// A failed lookup gives -1, which matches no wanted value below, so it shows up as a mismatch.
int option_of(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, level, name, &value, &length) != 0) return -1;
  return value;
}

TEST(TcpConnectTest, TheConnectionNoticesADeadPeerWithinMinutes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero here, so the kernel picks a free one; getsockname then writes it into
  // address for the connect.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // No accept is needed: the kernel completes the handshake for a listening socket.
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  auto connected = tcp_connect("127.0.0.1", ntohs(address.sin_port),
                               std::chrono::steady_clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(connected) << connected.error().detail;
  const int fd = connected->get();
  struct Case {
    int level;
    int name;
    int want;
    const char* what;
  };
  // Together the keepalive values give up on a silent peer after about 30 + 5 * 30 = 180 seconds.
  const Case cases[] = {
      {SOL_SOCKET, SO_KEEPALIVE, 1, "keepalive on"},
      {IPPROTO_TCP, TCP_KEEPIDLE, 30, "first probe after 30 s of silence"},
      {IPPROTO_TCP, TCP_KEEPINTVL, 30, "then every 30 s"},
      {IPPROTO_TCP, TCP_KEEPCNT, 5, "given up after 5 probes"},
      {IPPROTO_TCP, TCP_NODELAY, 1, "keystrokes are not held back"},
  };
  for (const auto& c : cases) EXPECT_EQ(option_of(fd, c.level, c.name), c.want) << c.what;
  ::close(listener);
}

}  // namespace
}  // namespace korvelt
