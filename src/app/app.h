#pragma once
// The application handle that commands and services receive: the registry of shared
// service objects, the event sink, the worker pool of commands, a second pool for long
// blocking jobs, the lanes of commands that wait on one kind of peer (each lane bounded,
// so that one peer never holds every thread; see command_lanes.h), and the threads of
// waits on the user that must hold no pool worker at all. Created once on the main
// thread; its members are safe to use from any thread.

#include <functional>
#include <memory>
#include <string>

#include "app/command_lanes.h"
#include "app/event_sink.h"
#include "app/exit_set.h"
#include "app/service_registry.h"

namespace korvelt {

class App {
 public:
  // `worker_threads` 0 picks max(8, processors); the blocking pool has as many.
  explicit App(std::shared_ptr<EventSink> events, unsigned worker_threads = 0);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The peer exchanges that the exit ends at once (see exit_set.h).
  const std::shared_ptr<ExitSet>& exit_set() const { return exits_; }
  // True once the exit has begun: commands that have not started are not run.
  bool closing() const { return exits_->ended(); }

  ServiceRegistry& registry() { return registry_; }
  const ServiceRegistry& registry() const { return registry_; }

  void emit(std::string_view event, std::string payload_json) { events_->emit(event, std::move(payload_json)); }
  void emit_output(std::string_view event, const std::string& terminal_id, std::string_view bytes) {
    events_->emit_output(event, terminal_id, bytes);
  }

  // Runs `task` on the worker pool.
  void post(std::function<void()> task);
  // Runs `task` on the pool for long blocking jobs.
  void post_blocking(std::function<void()> task);
  // Runs `task` in `lane`: as many tasks of one lane at once as the pools have threads,
  // the rest wait in that lane's queue; twice that for one kind of peer, eight times that
  // for all peers together (lanes that wait on no peer count in neither).
  void post_in_lane(const CommandLane& lane, std::function<void()> task);
  // Runs `task` on a thread of its own (joined by join_workers); on the pool when no
  // thread can be started.
  void run_on_own_thread(std::function<void()> task);
  // Waits for every posted task and every own thread to finish; the pools accept no
  // work afterwards. Whatever the tasks use must outlive this call.
  void join_workers();

 private:
  struct Workers;
  ServiceRegistry registry_;
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<ExitSet> exits_ = std::make_shared<ExitSet>();
  std::unique_ptr<Workers> workers_;
};

}  // namespace korvelt
