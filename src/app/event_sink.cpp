/*
 * Two sinks for events: one queues them for a consumer that is woken to drain them, the other
 * keeps them for reading back. In the queue, push and drain share wake_pending_, so events
 * arriving between a wake and its drain ask for no second one. Both call wake_ after releasing the
 * mutex, so the callback may drain at once.
 */
#include "app/event_sink.h"

#include <algorithm>
#include <optional>

#include "base/base64.h"
#include "records/json/json_writer.h"

namespace korvelt {

std::string output_event_payload(std::string_view terminal_id, std::string_view bytes) {
  std::string out = R"({"sessionId":)";
  json::append_string(out, terminal_id);
  out += R"(,"data":)";
  json::append_string(out, base64_encode(bytes));
  out += '}';
  return out;
}

void QueuedEventSink::emit(std::string_view name, std::string payload_json) {
  push(Event{std::string(name), std::move(payload_json), {}, 0, {}});
}

void QueuedEventSink::emit_output(std::string_view name, const std::string& terminal_id, std::string_view bytes) {
  push(Event{std::string(name), {}, terminal_id, bytes.size(), std::string(bytes)});
}

void QueuedEventSink::push(Event event) {
  std::optional<std::chrono::milliseconds> delay;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(event));
    if (!wake_pending_) {
      wake_pending_ = true;
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(gathering_.now() - last_drain_);
      // With an interval of 16 ms and a drain 5 ms ago the wake is due in 11 ms; after 20 ms the
      // difference is negative and becomes 0.
      delay = std::max(std::chrono::milliseconds(0), gathering_.interval - since);
    }
  }
  if (delay && wake_) wake_(*delay);
}

std::vector<Event> QueuedEventSink::drain(std::size_t max_payload_bytes) {
  std::vector<Event> batch;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    std::size_t taken = 0;
    const auto size = [](const Event& event) { return event.payload.size() + event.output.size(); };
    // With a limit of 100 and events of 60, 30 and 20 bytes, the first two go and the third stays.
    // An event larger than the limit goes alone, or it would block the queue for good.
    while (!queue_.empty() && (batch.empty() || taken + size(queue_.front()) <= max_payload_bytes)) {
      taken += size(queue_.front());
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    more = !queue_.empty();
    // Stays set while events are left, because the wake below already covers whatever is pushed
    // before the next drain.
    wake_pending_ = more;
    last_drain_ = gathering_.now();
  }
  if (more && wake_) wake_(std::chrono::milliseconds(0));
  return batch;
}

void RecordingEventSink::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back(Event{std::string(name), std::move(payload_json), {}, 0, {}});
}

void RecordingEventSink::emit_output(std::string_view name, const std::string& terminal_id, std::string_view bytes) {
  // Encoded before the lock is taken, so other emitters do not wait for it; the bytes themselves
  // are not kept.
  std::string payload = output_event_payload(terminal_id, bytes);
  std::lock_guard lock(mutex_);
  events_.push_back(Event{std::string(name), std::move(payload), terminal_id, bytes.size(), {}});
}

std::vector<Event> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Event> RecordingEventSink::events_from(std::size_t first) const {
  std::lock_guard lock(mutex_);
  // A position at or past the end gives an empty list; the iterator arithmetic below would
  // otherwise leave the vector.
  if (first >= events_.size()) return {};
  return {events_.begin() + static_cast<std::ptrdiff_t>(first), events_.end()};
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
