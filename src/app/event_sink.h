#pragma once
// Events from the core to every window of the page. `emit` may be called from any
// thread; delivery keeps emission order. A failure to deliver is ignored.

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
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string payload_json) = 0;
};

// A FIFO that wakes its consumer once per batch: the first event after a drain calls
// `wake`, and the consumer takes everything queued so far in one go.
class QueuedEventSink final : public EventSink {
 public:
  explicit QueuedEventSink(std::function<void()> wake) : wake_(std::move(wake)) {}

  void emit(std::string_view name, std::string payload_json) override;
  std::vector<Event> drain();

 private:
  std::mutex mutex_;
  std::deque<Event> queue_;
  bool wake_pending_ = false;
  std::function<void()> wake_;
};

// Keeps every event in memory; for tests and for running the core without a window.
class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) override;
  std::vector<Event> events() const;
  std::vector<Event> named(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace korvelt
