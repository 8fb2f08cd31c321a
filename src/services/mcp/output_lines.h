#pragma once
// The standard output of a stdio server cut into lines as it arrives. The process
// helper's reader thread appends; the session's caller takes whole lines, waiting up to a
// deadline. Bounded without failing a server that talks a lot: once twice the line limit
// lies unread, append waits until the caller has taken lines (the server then waits on
// its pipe), so a flood of progress lines before an answer is drained at the caller's
// pace. A line longer than the limit stops the collection and is reported once the whole
// lines before it are taken. abandon() ends the collection for good and frees a waiting
// append. Safe to use from those two threads at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvelt::mcp {

enum class LineFailure { kTimedOut, kClosed, kTooLong, kAbandoned };

class OutputLines {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OutputLines(std::size_t max_line_bytes) : max_line_(max_line_bytes) {}

  // Waits while the unread output is at its bound; drops the chunk once abandoned.
  void append(std::string_view chunk);
  void end();
  // Drops what is unread and everything that follows; next_line answers kAbandoned.
  void abandon();

  // The next line with its line feed (the last line may lack one), or why there is none.
  std::expected<std::string, LineFailure> next_line(Clock::time_point deadline);

  std::size_t unread_bytes();

 private:
  std::size_t unread_bound() const { return 2 * max_line_ + 2; }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  std::size_t start_ = 0;         // first unread byte of pending_
  std::size_t searched_ = 0;      // pending_ holds no line feed from start_ up to here
  std::size_t partial_bytes_ = 0;  // bytes after the last line feed
  std::optional<LineFailure> stopped_;
  bool ended_ = false;
  bool abandoned_ = false;
  std::size_t max_line_;
};

}  // namespace korvelt::mcp
