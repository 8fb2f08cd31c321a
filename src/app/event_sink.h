#pragma once
// Events from the core to every window of the page. `emit` may be called from any
// thread; delivery keeps emission order. A failure to deliver is ignored.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

struct Event {
  std::string name;     // family:kind, e.g. "ssh:data"
  std::string payload;  // JSON text
  // Terminal output names its terminal and the bytes that terminal's output gate holds
  // against it, so output that never reaches a page can still be acknowledged.
  std::string terminal_id;
  std::size_t output_bytes = 0;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // An event that carries `bytes` of terminal `terminal_id`'s output.
  virtual void emit_output(std::string_view name, std::string payload_json, const std::string& terminal_id,
                           std::size_t bytes) {
    (void)terminal_id;
    (void)bytes;
    emit(name, std::move(payload_json));
  }
};


// A FIFO that wakes its consumer once per batch: the first event after a drain calls
// `wake`, and the consumer takes what is queued in batches of bounded size. A drain that
// leaves events behind wakes the consumer again, so it takes the rest on a later turn.
class QueuedEventSink final : public EventSink {
 public:
  explicit QueuedEventSink(std::function<void()> wake) : wake_(std::move(wake)) {}

  void emit(std::string_view name, std::string payload_json) override;
  void emit_output(std::string_view name, std::string payload_json, const std::string& terminal_id,
                   std::size_t bytes) override;
  // Takes events until their payloads pass `max_payload_bytes` (always at least one).
  std::vector<Event> drain(std::size_t max_payload_bytes = static_cast<std::size_t>(-1));

 private:
  void push(Event event);

  std::mutex mutex_;
  std::deque<Event> queue_;
  bool wake_pending_ = false;
  std::function<void()> wake_;
};

// Keeps every event in memory; for tests and for running the core without a window.
class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) override;
  void emit_output(std::string_view name, std::string payload_json, const std::string& terminal_id,
                   std::size_t bytes) override;
  std::vector<Event> events() const;
  std::vector<Event> named(std::string_view name) const;
  // The events from position `first` on, for a reader that follows the record as it grows.
  std::vector<Event> events_from(std::size_t first) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace korvelt
