#pragma once
// Where a session's events go: the four ssh: emitters. AppEventSink sends them to every
// window through the application's event relay; tests and benchmarks use their own
// sinks. Called from session threads and connecting workers; implementations must be
// safe from any thread and never fail.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/session_records.h"

namespace korvelt {

class EventRelay;

class SessionEventSink {
 public:
  virtual ~SessionEventSink() = default;
  // Empty data emits nothing.
  virtual void emit_ssh_data(const std::string& session_id, std::string_view data) = 0;
  virtual void emit_ssh_status(const std::string& session_id, SessionState status,
                               std::optional<DisconnectReason> reason) = 0;
  virtual void emit_ssh_error(const std::string& session_id, const std::string& message) = 0;
  virtual void emit_ssh_removed(const std::string& session_id, DisconnectReason reason) = 0;
  // The host-key question; a session only asks it while connecting.
  virtual void emit_host_key_prompt(const HostKeyPrompt& prompt) = 0;
};

class AppEventSink final : public SessionEventSink {
 public:
  explicit AppEventSink(std::shared_ptr<EventRelay> relay) : relay_(std::move(relay)) {}

  void emit_ssh_data(const std::string& session_id, std::string_view data) override;
  void emit_ssh_status(const std::string& session_id, SessionState status,
                       std::optional<DisconnectReason> reason) override;
  void emit_ssh_error(const std::string& session_id, const std::string& message) override;
  void emit_ssh_removed(const std::string& session_id, DisconnectReason reason) override;
  void emit_host_key_prompt(const HostKeyPrompt& prompt) override;

 private:
  std::shared_ptr<EventRelay> relay_;
};

}  // namespace korvelt
