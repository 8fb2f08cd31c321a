#pragma once
// The output of one remote command while it runs: each stream kept up to its cap, and a
// live feed batched to one call per 150 ms or per 2048 bytes, plus a call when the cap is
// reached and one at the end. What waits is sent on the owner's timer too (flush_due,
// tick), so a line before a silence is not held. Owned by the session thread that runs
// the command.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace korvelt {

// Receives ("stdout" or "stderr", text) on the session thread; invalid UTF-8 arrives as U+FFFD.
using ExecOutputSink = std::function<void(std::string_view stream, std::string_view chunk)>;

struct RemoteExecOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::optional<std::uint32_t> exit_status;
  bool truncated = false;
};

enum class ExecStream { kStdout, kStderr };

class ExecCapture {
 public:
  using Clock = std::chrono::steady_clock;

  ExecCapture(std::uint64_t max_output_bytes, std::shared_ptr<ExecOutputSink> sink, Clock::time_point now);

  void take(ExecStream stream, std::string_view chunk, Clock::time_point now);
  // When what is pending is due to go out without new data; nothing when nothing waits.
  std::optional<Clock::time_point> flush_due() const;
  // Sends what is pending once 150 ms have passed since the last send.
  void tick(Clock::time_point now);
  // The end of the reading: what is still pending goes to the sink, stdout first.
  void finish();
  RemoteExecOutput& output() { return output_; }

 private:
  struct Pending {
    std::string bytes;
  };
  void flush(ExecStream stream);

  std::uint64_t cap_;
  std::shared_ptr<ExecOutputSink> sink_;
  RemoteExecOutput output_;
  Pending pending_[2];
  Clock::time_point last_flush_;
};

}  // namespace korvelt
