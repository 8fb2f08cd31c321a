/*
 * Passes one step's output to the app as events. Chunks enter through take and wait in the batcher
 * until it hands them back to emit; tick releases what has come due, and finish releases the rest.
 */
#include "services/deploy/step_output_sink.h"

#include "app/app.h"
#include "app/reply_body.h"
#include "records/deploy_record_writers.h"

namespace korvelt {

StepOutputSink::StepOutputSink(App* app, std::string run_id, std::string step_id, bool batched)
    : app_(app), run_id_(std::move(run_id)), step_id_(std::move(step_id)),
      batcher_(LiveOutputBatcher::Clock::now(), batched) {}

void StepOutputSink::take(std::string_view stream, std::string_view chunk) {
  std::lock_guard lock(mutex_);
  // Sending while the lock is held keeps events in the order the batcher released them, whichever
  // thread calls.
  if (auto ready = batcher_.take(stream, chunk, LiveOutputBatcher::Clock::now())) emit(*ready);
}

void StepOutputSink::tick() {
  std::lock_guard lock(mutex_);
  for (const auto& due : batcher_.due(LiveOutputBatcher::Clock::now())) emit(due);
}

void StepOutputSink::finish() {
  std::lock_guard lock(mutex_);
  for (const auto& rest : batcher_.finish()) emit(rest);
}

void StepOutputSink::emit(const LiveChunk& chunk) {
  // Without an app or a run id the text is dropped, though the batcher has already given it up.
  if (app_ == nullptr || run_id_.empty() || chunk.text.empty()) return;
  auto body = json_reply_body(DeployOutputEvent{run_id_, step_id_, chunk.stream, chunk.text});
  if (body) app_->emit("deploy:run:output", std::move(*body));
}

}  // namespace korvelt
