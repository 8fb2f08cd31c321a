#pragma once
// Carries events from terminal threads (session loops, pty readers) to the application
// while it lives. Those threads may outlive the exit handler, so the exit detaches the
// relay and later events are dropped instead of reaching a destroyed application.
// Safe from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "records/json/json_writer.h"
#include "records/json/record_writer.h"

namespace korvelt {

class App;

class EventRelay {
 public:
  explicit EventRelay(App* app) : app_(app) {}

  void emit(std::string_view name, std::string payload_json);
  void emit_output(std::string_view name, const std::string& terminal_id, std::string_view bytes);
  void detach();

 private:
  std::mutex mutex_;
  App* app_;
};

// The JSON text of an event payload record.
template <typename T>
std::string event_payload(const T& record) {
  json::JsonWriter writer;
  records::write_member(writer, record);
  return writer.take();
}

}  // namespace korvelt
