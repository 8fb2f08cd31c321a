/*
 * Forwards events under one mutex that detach takes too, so detach waits for an event being
 * delivered, and after it returns no later event touches the application.
 */
#include "services/terminal/event_relay.h"

#include "app/app.h"

namespace korvelt {

void EventRelay::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  if (app_ != nullptr) app_->emit(name, std::move(payload_json));
}

void EventRelay::emit_output(std::string_view name, const std::string& terminal_id, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (app_ != nullptr) app_->emit_output(name, terminal_id, bytes);
}

void EventRelay::detach() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

}  // namespace korvelt
