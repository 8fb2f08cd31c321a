/*
 * Collects a command's output for each stream up to a cap and feeds it to a sink in batches.
 * take() fills both the capture and the pending batch, and looks at the interval only when a chunk
 * arrives, so the remainder goes out through finish(). flush() turns a batch into valid UTF-8 by
 * way of scan_sequence(), while the capture keeps the raw bytes.
 */
#include "services/ssh/exec_capture.h"

namespace korvelt {

namespace {

constexpr std::size_t kFlushBytes = 2048;
constexpr auto kFlushInterval = std::chrono::milliseconds(150);

std::string_view stream_name(ExecStream stream) { return stream == ExecStream::kStdout ? "stdout" : "stderr"; }

// The sequence at the start of `text`: its length when valid, otherwise the length of its
// longest valid beginning (at least 1), which becomes one replacement character.
struct Sequence {
  std::size_t length;
  bool valid;
};

// The text must not be empty, because the lead byte is read unchecked.
Sequence scan_sequence(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 needs a higher second byte to rule out overlong forms, and ED a lower one to rule out
    // surrogates: ED A0 80 would be U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {i, false};
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // For E2 82 41 this returns length 2, so the 41 is scanned afresh and survives as "A".
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return {i, false};
  }
  return {length, true};
}

}  // namespace

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Sequence sequence = scan_sequence(bytes);
    if (sequence.valid) {
      out.append(bytes.substr(0, sequence.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    // The length is at least 1 even for invalid input, which is what ends the loop.
    bytes.remove_prefix(sequence.length);
  }
  return out;
}

ExecCapture::ExecCapture(std::uint64_t max_output_bytes, std::shared_ptr<ExecOutputSink> sink, Clock::time_point now)
    : cap_(max_output_bytes), sink_(std::move(sink)), last_flush_(now) {
  pending_[0].bytes.reserve(kFlushBytes);
  pending_[1].bytes.reserve(kFlushBytes);
}

void ExecCapture::take(ExecStream stream, std::string_view chunk, Clock::time_point now) {
  std::string& capture = stream == ExecStream::kStdout ? output_.stdout_bytes : output_.stderr_bytes;
  std::string& pending = pending_[static_cast<int>(stream)].bytes;
  if (capture.size() + chunk.size() > cap_) {
    // A capture already full keeps 0 bytes; otherwise only the room left is taken, such as 2 of 5
    // bytes when 8 of 10 are used.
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

void ExecCapture::finish() {
  if (!pending_[0].bytes.empty()) flush(ExecStream::kStdout);
  if (!pending_[1].bytes.empty()) flush(ExecStream::kStderr);
}

void ExecCapture::flush(ExecStream stream) {
  std::string& pending = pending_[static_cast<int>(stream)].bytes;
  if (sink_ && *sink_) (*sink_)(stream_name(stream), utf8_with_replacements(pending));
  pending.clear();
}

}  // namespace korvelt
