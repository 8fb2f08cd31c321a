#pragma once
// Flow control of terminal output between a terminal's reader and the page. Each live
// terminal (an SSH shell or a local pty) has an OutputGate: its reader counts the bytes
// it hands to the page, the page acknowledges what its emulator has processed, and the
// reader stops reading above the high mark of unacknowledged bytes until
// acknowledgements bring the count below the low mark. The server (SSH's window) or the
// shell (the pty's buffer) is held back meanwhile, so nothing is lost and nothing piles
// up. Every operation is safe from any thread.
//
// OutputFlow keeps the gates by terminal id; the shell registers one, and a core without
// a page has none, so its terminals are never held back.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvelt {

// The SSH reader takes all that libssh holds at once (up to a channel window of about 1.2 MiB),
// so the count usually passes the high mark in one read; the low mark decides how much is
// still ahead of the emulator when reading resumes, and so how far a typed key's echo trails.
struct OutputFlowMarks {
  std::size_t high = 256 * 1024;
  std::size_t low = 64 * 1024;
};

class OutputGate {
 public:
  // `reopened` runs (on the acknowledging thread) when a paused gate opens again.
  OutputGate(OutputFlowMarks marks, std::function<void()> reopened);

  // Reader side: true while the reader may take more output.
  bool is_open() const;
  void count_sent(std::size_t bytes);
  // Blocks until the gate is open; false once it is closed for good.
  bool wait_open();

  // Consumer side.
  void acknowledge(std::size_t bytes);
  // Nobody shows this output any more: what is outstanding no longer counts.
  void forget();
  // The terminal is gone: wakes a waiting reader for good.
  void close();

  std::size_t unacknowledged() const;

 private:
  void release(std::size_t bytes);

  const OutputFlowMarks marks_;
  const std::function<void()> reopened_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t unacknowledged_ = 0;
  bool paused_ = false;
  bool closed_ = false;
};

class OutputFlow {
 public:
  explicit OutputFlow(OutputFlowMarks marks = {}) : marks_(marks) {}

  std::shared_ptr<OutputGate> open_gate(const std::string& terminal_id, std::function<void()> reopened);
  void close_gate(const std::string& terminal_id);
  // Unknown ids are ignored: the terminal may have ended while the page was drawing.
  void acknowledge(std::string_view terminal_id, std::size_t bytes);
  // The page went away (a reload): nothing outstanding will ever be acknowledged.
  void forget_all();

 private:
  const OutputFlowMarks marks_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<OutputGate>> gates_;
};

}  // namespace korvelt
