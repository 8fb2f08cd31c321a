#pragma once
// What a stdio server writes to its standard error, passed on to ours at a bounded rate:
// at most `budget` bytes per window, in whole lines where they fit. The rest is dropped
// and counted (a line whose start was dropped is dropped to its end), and one line at the
// next window, or at the end of the stream, says how much went:
//   MCP server python3: 1048576 bytes (4096 lines) of standard error dropped
// So a server that floods its standard error costs a read and a count, never our output.
// Used by the one reader thread of its server.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace korvelt::mcp {

class StderrRelay {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(std::string_view)>;
  using Now = std::function<Clock::time_point()>;

  StderrRelay(std::string server_label, std::size_t budget, std::chrono::milliseconds window, Sink sink,
              Now now = Clock::now);

  void pass(std::string_view chunk);
  // The stream ended: reports what was dropped since the last report.
  void end();

 private:
  void drop(std::string_view bytes);
  void report_dropped();

  std::string label_;
  std::size_t budget_;
  std::chrono::milliseconds window_;
  Sink sink_;
  Now now_;
  Clock::time_point window_start_;
  std::size_t passed_ = 0;  // in this window
  std::size_t dropped_bytes_ = 0;
  std::size_t dropped_lines_ = 0;
  bool dropping_line_ = false;   // the last dropped byte was inside a line
  bool passed_line_end_ = true;  // the last byte passed on ended a line
};

// Writes to the program's own standard error, whatever it is.
void write_to_our_stderr(std::string_view bytes);

}  // namespace korvelt::mcp
