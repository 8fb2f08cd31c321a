#pragma once
// The time and size limits of MCP sessions. The program uses the defaults; tests register
// their own McpLimits before start-up so no test waits out a real limit. Plain data.

#include <chrono>
#include <cstddef>

namespace korvelt {

struct McpLimits {
  // The wait for each line of a server's output; a skipped line starts a new wait.
  std::chrono::milliseconds line_timeout{std::chrono::seconds(30)};
  // The whole of one stdio request from its first byte written, however many other lines
  // the server writes meanwhile. Writing also stops when the server takes no byte for
  // line_timeout.
  std::chrono::milliseconds request_timeout{std::chrono::minutes(5)};
  // One HTTP exchange, connecting included.
  std::chrono::milliseconds http_timeout{std::chrono::seconds(30)};
  // How long closing waits for a killed server to go.
  std::chrono::milliseconds close_wait{std::chrono::seconds(2)};
  // The longest message line (and HTTP body) read from a server.
  std::size_t max_message_bytes = 4 * 1024 * 1024;
  // What a stdio server's standard error may put on ours per window; the rest is counted.
  std::size_t stderr_bytes_per_window = 64 * 1024;
  std::chrono::milliseconds stderr_window{std::chrono::seconds(1)};
};

}  // namespace korvelt
