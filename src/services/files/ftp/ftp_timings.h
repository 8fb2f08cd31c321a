#pragma once
// The time limits and reply bounds of one FTP connection. Plain data; tests inject small ones.

#include <chrono>
#include <cstddef>

namespace korvelt {

struct FtpTimings {
  std::chrono::milliseconds connect_limit{std::chrono::seconds(20)};
  // The longest wait for any one read or write, on the control connection and on data
  // connections: a file's data may take as long as it needs, but never stall this long.
  std::chrono::milliseconds io_limit{std::chrono::seconds(120)};
  // One whole exchange, however the server paces its bytes: the greeting, the login, one
  // command and its reply, a listing with all its data.
  std::chrono::milliseconds operation_limit{std::chrono::seconds(120)};
  // Lines one reply may hold (a multi-line greeting or answer).
  std::size_t reply_line_limit = 1000;
};

}  // namespace korvelt
