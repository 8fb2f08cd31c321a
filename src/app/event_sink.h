#pragma once
// Events from the core to every window of the page. `emit` may be called from any
// thread; delivery keeps emission order. A failure to deliver is ignored.

#include <chrono>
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
  std::string payload;  // JSON text; empty for output carried as bytes
  // Terminal output names its terminal and the bytes that terminal's output gate holds
  // against it, so output that never reaches a page can still be acknowledged.
  std::string terminal_id;
  std::size_t output_bytes = 0;
  // The output itself, for a consumer that takes bytes rather than the JSON payload.
  std::string output;
};

// The JSON payload of an output event: {"sessionId":<terminal>,"data":<base64 of the bytes>}.
std::string output_event_payload(std::string_view terminal_id, std::string_view bytes);

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // An event that carries output `bytes` of terminal `terminal_id`.
  virtual void emit_output(std::string_view name, const std::string& terminal_id, std::string_view bytes) {
    emit(name, output_event_payload(terminal_id, bytes));
  }
};


// How long events that follow a drain closely are gathered before the consumer takes them.
// A flood arrives as a stream of reads of a few KiB; each batch the consumer takes costs it a
// hand-over of fixed price (to the page's process and into its engine), so the stream
// goes in a few large batches instead of one per read. `now` is the clock it is timed with.
struct EventGathering {
  std::chrono::milliseconds interval{0};
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// A FIFO that wakes its consumer once per batch: the first event after a drain calls
// `wake(delay)`, and the consumer takes what is queued after `delay`, in batches of bounded
// size. The delay is what is left of the gathering interval since the last drain: nothing
// after a quiet spell, so a typed key's echo goes at once. A drain that leaves events behind
// wakes the consumer again at once, so it takes the rest on a later turn.
class QueuedEventSink final : public EventSink {
 public:
  using Wake = std::function<void(std::chrono::milliseconds delay)>;
  explicit QueuedEventSink(Wake wake, EventGathering gathering = {})
      : wake_(std::move(wake)), gathering_(std::move(gathering)) {}

  void emit(std::string_view name, std::string payload_json) override;
  // Keeps the output as bytes, with no payload.
  void emit_output(std::string_view name, const std::string& terminal_id, std::string_view bytes) override;
  // Takes events until their payloads and output pass `max_payload_bytes` (always at least one).
  std::vector<Event> drain(std::size_t max_payload_bytes = static_cast<std::size_t>(-1));

 private:
  void push(Event event);

  std::mutex mutex_;
  std::deque<Event> queue_;
  bool wake_pending_ = false;
  std::chrono::steady_clock::time_point last_drain_{};
  Wake wake_;
  const EventGathering gathering_;
};

// Keeps every event in memory; for tests and for running the core without a window.
class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) override;
  void emit_output(std::string_view name, const std::string& terminal_id, std::string_view bytes) override;
  std::vector<Event> events() const;
  std::vector<Event> named(std::string_view name) const;
  // The events from position `first` on, for a reader that follows the record as it grows.
  std::vector<Event> events_from(std::size_t first) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace korvelt
