/*
 * Forwards session events to the relay under their ssh: names. Shell output goes as raw bytes
 * through emit_output, while the other events are first turned into a payload by event_payload.
 * The sink keeps no state besides the shared relay.
 */
#include "services/ssh/session_event_sink.h"

#include "records/session_record_json.h"
#include "services/terminal/event_relay.h"

namespace korvelt {

void AppEventSink::emit_ssh_data(const std::string& session_id, std::string_view data) {
  if (data.empty()) return;
  relay_->emit_output("ssh:data", session_id, data);
}

void AppEventSink::emit_ssh_status(const std::string& session_id, SessionState status,
                                   std::optional<DisconnectReason> reason) {
  // The reason is optional and passed on as it is, so a status without one stays without one.
  relay_->emit("ssh:status", event_payload(SessionStatusEvent{session_id, status, reason}));
}

void AppEventSink::emit_ssh_error(const std::string& session_id, const std::string& message) {
  relay_->emit("ssh:error", event_payload(SshErrorEvent{session_id, message}));
}

void AppEventSink::emit_ssh_removed(const std::string& session_id, DisconnectReason reason) {
  relay_->emit("ssh:removed", event_payload(SessionRemovedEvent{session_id, reason}));
}

void AppEventSink::emit_host_key_prompt(const HostKeyPrompt& prompt) {
  relay_->emit("ssh:host-key", event_payload(prompt));
}

}  // namespace korvelt
