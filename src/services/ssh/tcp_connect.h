#pragma once
// Opens TCP connections under one deadline that covers the name lookup too: those of SSH
// sessions and SFTP connections (every resolved address in turn) and those of FTP (the
// first address only, and data connections to a known address). Blocking; runs on the
// connecting thread. Plain sockets: no SSH library here, so FTP may use it too.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "base/unique_fd.h"

namespace korvelt {

// TCP keepalive of the connection: first probe after 30 s of silence, then every 30 s,
// given up after 5 unanswered.
inline constexpr int kKeepAliveIdleSeconds = 30;
inline constexpr int kKeepAliveIntervalSeconds = 30;
inline constexpr int kKeepAliveProbes = 5;

struct TcpConnectFailure {
  bool timed_out = false;
  std::string detail;  // the system's text, for the user's error event and the log
  bool lookup_failed = false;  // the name lookup itself failed
  bool no_address = false;     // the lookup answered no address at all
};

std::expected<UniqueFd, TcpConnectFailure> tcp_connect(const std::string& host, std::uint16_t port,
                                                        std::chrono::steady_clock::time_point deadline);

std::expected<UniqueFd, TcpConnectFailure> tcp_connect_first_address(const std::string& host, std::uint16_t port,
                                                                      std::chrono::steady_clock::time_point deadline);

// `address` is a sockaddr of `length` bytes.
std::expected<UniqueFd, TcpConnectFailure> tcp_connect_to(const void* address, unsigned length,
                                                           std::chrono::steady_clock::time_point deadline);

}  // namespace korvelt
