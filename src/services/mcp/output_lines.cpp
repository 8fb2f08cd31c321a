#include "services/mcp/output_lines.h"

#include <algorithm>

namespace korvelt::mcp {

void OutputLines::append(std::string_view chunk) {
  std::unique_lock lock(mutex_);
  // Unread output without a line feed is at most one line, below the bound, so a caller
  // waiting for a line never waits on an append that waits for it.
  changed_.wait(lock, [&] { return abandoned_ || stopped_ || pending_.size() - start_ < unread_bound(); });
  if (abandoned_ || stopped_) return;
  // Whole lines before a long one are kept; they may hold the answer.
  std::size_t kept = 0;
  while (kept < chunk.size()) {
    const std::size_t feed = chunk.find('\n', kept);
    const std::size_t end = feed == std::string_view::npos ? chunk.size() : feed;
    if (partial_bytes_ + (end - kept) > max_line_) {
      stopped_ = LineFailure::kTooLong;
      break;
    }
    partial_bytes_ = feed == std::string_view::npos ? partial_bytes_ + (end - kept) : 0;
    kept = feed == std::string_view::npos ? chunk.size() : feed + 1;
  }
  pending_.append(chunk.substr(0, kept));
  changed_.notify_all();
}

void OutputLines::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void OutputLines::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  pending_.clear();
  pending_.shrink_to_fit();
  start_ = 0;
  searched_ = 0;
  changed_.notify_all();
}

std::size_t OutputLines::unread_bytes() {
  std::lock_guard lock(mutex_);
  return pending_.size() - start_;
}

std::expected<std::string, LineFailure> OutputLines::next_line(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (abandoned_) return std::unexpected(LineFailure::kAbandoned);
    // Bytes before searched_ hold no line feed, so a long line is scanned once.
    const std::size_t feed = pending_.find('\n', std::max(start_, searched_));
    searched_ = feed == std::string::npos ? pending_.size() : feed;
    if (feed != std::string::npos) {
      std::string line = pending_.substr(start_, feed + 1 - start_);
      start_ = feed + 1;
      if (start_ * 2 > pending_.size()) {
        pending_.erase(0, start_);
        start_ = 0;
      }
      searched_ = start_;
      changed_.notify_all();  // room for a waiting append
      return line;
    }
    if (stopped_) return std::unexpected(*stopped_);
    if (ended_) {
      if (start_ == pending_.size()) return std::unexpected(LineFailure::kClosed);
      std::string last = pending_.substr(start_);
      start_ = pending_.size();
      return last;
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: output may have come with the deadline.
      if (pending_.find('\n', searched_) == std::string::npos && !stopped_ && !ended_ && !abandoned_) {
        return std::unexpected(LineFailure::kTimedOut);
      }
    }
  }
}

}  // namespace korvelt::mcp
