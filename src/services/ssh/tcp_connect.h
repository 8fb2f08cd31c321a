#pragma once
// Opens the TCP connection of an SSH session under one deadline that covers the name
// lookup too. Blocking; runs on the connecting worker.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "app/unique_fd.h"

namespace korvelt {

struct TcpConnectFailure {
  bool timed_out = false;
  std::string detail;  // the system's text, for the user's error event and the log
};

std::expected<UniqueFd, TcpConnectFailure> tcp_connect(const std::string& host, std::uint16_t port,
                                                        std::chrono::steady_clock::time_point deadline);

}  // namespace korvelt
