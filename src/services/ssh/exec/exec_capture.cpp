/*
 * Keeps each stream's raw bytes in output_ and a copy in a pending batch for the sink. take()
 * sends a batch on size or on elapsed time, tick() sends both once flush_due() has passed, and
 * finish() sends the rest. The two streams have separate caps and batches but share last_flush_.
 */
#include "services/ssh/exec/exec_capture.h"

namespace korvelt {

namespace {

constexpr std::size_t kFlushBytes = 2048;
constexpr auto kFlushInterval = std::chrono::milliseconds(150);

std::string_view stream_name(ExecStream stream) { return stream == ExecStream::kStdout ? "stdout" : "stderr"; }

}  // namespace

ExecCapture::ExecCapture(std::uint64_t max_output_bytes, std::shared_ptr<ExecOutputSink> sink, Clock::time_point now)
    : cap_(max_output_bytes), sink_(std::move(sink)), last_flush_(now) {
  pending_[0].bytes.reserve(kFlushBytes);
  pending_[1].bytes.reserve(kFlushBytes);
}

void ExecCapture::take(ExecStream stream, std::string_view chunk, Clock::time_point now) {
  std::string& capture = stream == ExecStream::kStdout ? output_.stdout_bytes : output_.stderr_bytes;
  std::string& pending = pending_[static_cast<int>(stream)].bytes;
  if (capture.size() + chunk.size() > cap_) {
    // With a cap of 10 and 8 bytes held, a chunk of 5 keeps 2 and marks the output truncated; a
    // chunk of 2 fits exactly and does not. The check for a full capture keeps the subtraction
    // from wrapping.
    const std::size_t keep = capture.size() >= cap_ ? 0 : static_cast<std::size_t>(cap_ - capture.size());
    capture.append(chunk.substr(0, keep));
    pending.append(chunk.substr(0, keep));
    output_.truncated = true;
    if (!pending.empty()) flush(stream);
    return;
  }
  capture.append(chunk);
  pending.append(chunk);
  if (pending.size() >= kFlushBytes || now - last_flush_ >= kFlushInterval) {
    if (!pending.empty()) flush(stream);
    last_flush_ = now;
  }
}

std::optional<ExecCapture::Clock::time_point> ExecCapture::flush_due() const {
  if (pending_[0].bytes.empty() && pending_[1].bytes.empty()) return std::nullopt;
  return last_flush_ + kFlushInterval;
}

void ExecCapture::tick(Clock::time_point now) {
  const auto due = flush_due();
  if (!due || now < *due) return;
  finish();
  last_flush_ = now;
}

void ExecCapture::finish() {
  if (!pending_[0].bytes.empty()) flush(ExecStream::kStdout);
  if (!pending_[1].bytes.empty()) flush(ExecStream::kStderr);
}

void ExecCapture::flush(ExecStream stream) {
  std::string& pending = pending_[static_cast<int>(stream)].bytes;
  if (sink_ && *sink_) (*sink_)(stream_name(stream), utf8_with_replacements(pending));
  // Cleared even without a sink, or the batch would grow along with the output.
  pending.clear();
}

}  // namespace korvelt
