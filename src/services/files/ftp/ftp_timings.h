#pragma once
// The time limits of one FTP connection. Plain data; tests inject short ones.

#include <chrono>

namespace korvelt {

struct FtpTimings {
  std::chrono::milliseconds connect_limit{std::chrono::seconds(20)};
  // Each read and write on the control connection and on data connections.
  std::chrono::milliseconds io_limit{std::chrono::seconds(120)};
};

}  // namespace korvelt
