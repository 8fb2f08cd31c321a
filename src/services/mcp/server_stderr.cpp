/*
 * Meters a server's standard error in time windows, passing a prefix of each chunk to the sink and
 * counting the rest. No timer runs: a window is closed by the first chunk that arrives after it,
 * or by end. The state has no lock, so calls must come from one thread.
 */
#include "services/mcp/server_stderr.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korvelt::mcp {

StderrRelay::StderrRelay(std::string server_label, std::size_t budget, std::chrono::milliseconds window, Sink sink,
                         Now now)
    : label_(std::move(server_label)),
      budget_(budget),
      window_(window),
      sink_(std::move(sink)),
      now_(std::move(now)),
      window_start_(now_()) {}

void StderrRelay::pass(std::string_view chunk) {
  const auto now = now_();
  // The report goes out before the new window's first bytes, and its own length is not charged to
  // the budget.
  if (now - window_start_ >= window_) {
    report_dropped();
    window_start_ = now;
    passed_ = 0;
  }
  if (dropping_line_) {
    const std::size_t feed = chunk.find('\n');
    drop(chunk.substr(0, feed == std::string_view::npos ? chunk.size() : feed + 1));
    if (feed == std::string_view::npos) return;
    chunk.remove_prefix(feed + 1);
    dropping_line_ = false;
  }
  if (chunk.empty()) return;
  const std::size_t room = budget_ - std::min(passed_, budget_);
  std::size_t taken = chunk.size();
  if (taken > room) {
    // Cuts after the last line feed that fits. With a budget of 10 and "abcd\nefghijk\n", the
    // first 10 bytes hold a feed at index 4, so 5 bytes pass and 8 bytes, one line, are dropped.
    const std::size_t feed = chunk.substr(0, room).rfind('\n');
    taken = feed == std::string_view::npos ? 0 : feed + 1;
  }
  if (taken > 0) {
    sink_(chunk.substr(0, taken));
    passed_ += taken;
    passed_line_end_ = chunk[taken - 1] == '\n';
  }
  if (taken == chunk.size()) return;
  // Without this a later short line could still fit and appear after the gap, ahead of the note
  // about it.
  passed_ = budget_;  // the window is spent: what comes in it is dropped
  drop(chunk.substr(taken));
  dropping_line_ = chunk.back() != '\n';
}

void StderrRelay::end() { report_dropped(); }

void StderrRelay::drop(std::string_view bytes) {
  dropped_bytes_ += bytes.size();
  dropped_lines_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

void StderrRelay::report_dropped() {
  if (dropped_bytes_ == 0) return;
  // If the last byte passed was mid-line, a line feed first puts the note on a line of its own.
  std::string note = passed_line_end_ ? "" : "\n";
  note += "MCP server " + label_ + ": " + std::to_string(dropped_bytes_) + " bytes (" +
          std::to_string(dropped_lines_) + " lines) of standard error dropped\n";
  sink_(note);
  passed_line_end_ = true;
  dropped_bytes_ = 0;
  dropped_lines_ = 0;
}

void write_to_our_stderr(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    // An interrupted write is repeated; after any other failure the remaining bytes are given up
    // silently.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

}  // namespace korvelt::mcp
