#include "app/event_sink.h"

namespace korvelt {

void QueuedEventSink::emit(std::string_view name, std::string payload_json) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Event{std::string(name), std::move(payload_json)});
    if (!wake_pending_) {
      wake_pending_ = true;
      wake = true;
    }
  }
  if (wake && wake_) wake_();
}

std::vector<Event> QueuedEventSink::drain() {
  std::lock_guard lock(mutex_);
  std::vector<Event> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  wake_pending_ = false;
  return out;
}

void RecordingEventSink::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back(Event{std::string(name), std::move(payload_json)});
}

std::vector<Event> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Event> RecordingEventSink::named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

}  // namespace korvelt
