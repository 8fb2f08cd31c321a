#pragma once
// "deploy:run:output" for one step: each stream redacted line by line; a local child's
// output is sent in batches (a remote command's arrives batched by its session). Safe to
// call from the child's readers and the step's own thread at once.

#include <mutex>
#include <string>
#include <string_view>

#include "services/deploy/live_output.h"

namespace korvelt {

class App;

class StepOutputSink {
 public:
  StepOutputSink(App* app, std::string run_id, std::string step_id, bool batched);

  void take(std::string_view stream, std::string_view chunk);
  // On the child loop's wake: what has waited its batch age goes out without new data.
  void tick();
  void finish();

 private:
  void emit(const LiveChunk& chunk);

  std::mutex mutex_;
  App* app_;
  std::string run_id_;
  std::string step_id_;
  LiveOutputBatcher batcher_;
};

}  // namespace korvelt
