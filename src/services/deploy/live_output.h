#pragma once
// What a step shows while it runs: each stream redacted line by line (DeployLineRedactor),
// then forwarded in batches, once 2,048 bytes have arrived since the last forward of that
// stream or 150 ms have passed (tested as data arrives and on the owner's timer, so a line
// before a silence is not held), and the rest at the end, so a chatty command does not
// send one event per read. Not thread-safe: one owner locks it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/redaction/deploy_redaction.h"

namespace korvelt {

inline constexpr std::size_t kLiveBatchBytes = 2048;
inline constexpr std::chrono::milliseconds kLiveBatchAge{150};

struct LiveChunk {
  std::string stream;  // "stdout" or "stderr"
  std::string text;    // never empty
};

class LiveOutputBatcher {
 public:
  using Clock = std::chrono::steady_clock;

  // Unbatched, every redacted line goes out as it completes (output that arrives batched).
  explicit LiveOutputBatcher(Clock::time_point start, bool batched = true) : batched_(batched) {
    out_.last = start;
    err_.last = start;
  }

  // A chunk to forward now, if this one completes a batch.
  std::optional<LiveChunk> take(std::string_view stream, std::string_view bytes, Clock::time_point now);
  // What has waited 150 ms since its stream's last forward; called on the owner's timer.
  std::vector<LiveChunk> due(Clock::time_point now);
  // Everything still held, at the end of the step.
  std::vector<LiveChunk> finish();

 private:
  struct Stream;
  static LiveChunk forward(Stream& state, bool is_err, Clock::time_point now);

  struct Stream {
    DeployLineRedactor redactor;
    std::string ready;
    std::size_t arrived = 0;
    Clock::time_point last;
  };

  bool batched_;
  Stream out_;
  Stream err_;
};

}  // namespace korvelt
