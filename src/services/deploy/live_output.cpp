/*
 * Gathers redacted text in a ready buffer per stream, which take or due pass to forward to empty
 * it and restart that stream's count and clock. finish bypasses forward and drains both streams,
 * so it comes last.
 */
#include "services/deploy/live_output.h"

namespace korvelt {

std::optional<LiveChunk> LiveOutputBatcher::take(std::string_view stream, std::string_view bytes,
                                                 Clock::time_point now) {
  Stream& state = stream == "stderr" ? err_ : out_;
  state.ready += state.redactor.feed(bytes);
  state.arrived += bytes.size();
  // arrived counts raw bytes, so 2,048 bytes without a line end pass this test with nothing ready;
  // the count stays, and the next ready text goes out at once.
  if (batched_ && state.arrived < kLiveBatchBytes && now - state.last < kLiveBatchAge) return std::nullopt;
  // A line still waiting for its end counts towards the next batch.
  if (state.ready.empty()) return std::nullopt;
  return forward(state, &state == &err_, now);
}

std::vector<LiveChunk> LiveOutputBatcher::due(Clock::time_point now) {
  std::vector<LiveChunk> out;
  for (auto* state : {&out_, &err_}) {
    if (!state->ready.empty() && now - state->last >= kLiveBatchAge) out.push_back(forward(*state, state == &err_, now));
  }
  return out;
}

LiveChunk LiveOutputBatcher::forward(Stream& state, bool is_err, Clock::time_point now) {
  state.arrived = 0;
  state.last = now;
  LiveChunk chunk{is_err ? "stderr" : "stdout", std::move(state.ready)};
  // A moved-from string may hold any text, so it is cleared.
  state.ready.clear();
  return chunk;
}

std::vector<LiveChunk> LiveOutputBatcher::finish() {
  std::vector<LiveChunk> out;
  for (auto* state : {&out_, &err_}) {
    std::string text = std::move(state->ready) + state->redactor.finish();
    state->ready.clear();
    if (!text.empty()) out.push_back({state == &err_ ? "stderr" : "stdout", std::move(text)});
  }
  return out;
}

}  // namespace korvelt
