#pragma once
// The one service through which the whole program reaches live SSH sessions: it opens
// them (the connect routine), keeps them in its registry, parks their host-key questions,
// and carries every request to a session's own thread through its command queue. Created
// once by the setup hook; every operation is safe from any thread, and the ones the main
// thread calls (write, resize, list, host-key answers) only take a lock for one map
// operation and push into a queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/port_forward_records.h"
#include "records/session_records.h"
#include "services/ssh/session_commands.h"
#include "services/ssh/session_registry.h"
#include "services/ssh/ssh_connect.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class App;
class EventRelay;
class ForwardOpeningBudget;
class HostKeyTrust;
class SecretStore;
class SessionEventSink;

class SshService {
 public:
  SshService(App& app, std::shared_ptr<const SecretStore> secrets, db::DbPool pool, SshTimings timings = {});
  ~SshService();
  SshService(const SshService&) = delete;
  SshService& operator=(const SshService&) = delete;

  const SecretStore& secrets() const { return *secrets_; }
  const db::DbPool& pool() const { return pool_; }
  SessionRegistry& registry() { return registry_; }

  // Resolves the credentials, connects and registers the session (blocks the caller,
  // also while the user answers a host-key question). A connect that finishes once the
  // exit has begun is disconnected at once and fails with CONFLICT.
  Result<SessionInfo> connect_ssh_session(const ConnectRequest& request);
  // The user's answer to a pending host-key question; NOT_FOUND "Host key challenge was
  // not found." when none is pending for the session.
  Result<void> accept_host_key(std::string_view session_id);
  Result<void> reject_host_key(std::string_view session_id);

  std::optional<SshSessionHandle> find_session(std::string_view session_id) const;
  std::vector<SessionInfo> list_sessions() const;
  // The first "connected" session of the host, if any.
  std::optional<SessionInfo> find_connected_session_for_host(std::string_view host_id) const;
  Result<SessionInfo> get_session_info(std::string_view session_id) const;
  Result<void> write_session_data(std::string_view session_id, std::string bytes) const;
  Result<void> resize_session(std::string_view session_id, std::uint16_t cols, std::uint16_t rows) const;
  Result<std::vector<PortForwardStatus>> list_session_forwards(std::string_view session_id) const;
  Result<void> stop_session_forward(std::string_view session_id, std::string forward_id) const;
  Result<void> apply_session_forwards(std::string_view session_id) const;
  // ssh_disconnect: out of the registry, a disconnect queued, ssh:removed "user". A
  // session whose shell had already ended is removed the same way.
  Result<void> disconnect_session(std::string_view session_id);
  // One command on an exec channel of the host's connected session, waited for until it
  // ends or `stop_waiting` says so (asked every 50 ms): a session on a stalled server may
  // never answer, and the program's exit does not wait for it.
  Result<RemoteExecOutput> exec_on_host_session(std::string_view host_id, std::string command,
                                                std::uint64_t timeout_ms, std::uint64_t max_output_bytes,
                                                std::shared_ptr<ExecOutputSink> sink,
                                                std::shared_ptr<std::atomic<bool>> cancel = nullptr,
                                                const std::function<bool()>& stop_waiting = {}) const;
  // At exit: rejects every pending host-key question (and any later one), closes the
  // registry to connects that finish later, disconnects every session under one short
  // deadline (sessions still closing after ssh_disconnect are waited for too), empties the
  // registry, emits ssh:removed for each, then stops delivering events.
  void shutdown_all_sessions();

 private:
  // Waits until the session is disconnected or failed; false when the deadline came first.
  bool wait_until_ended(const SshSessionHandle& handle, std::chrono::steady_clock::time_point deadline) const;

  std::shared_ptr<EventRelay> relay_;
  std::shared_ptr<SessionEventSink> events_;
  SessionRegistry registry_;
  // Disconnected sessions whose threads may still be closing their connection.
  mutable std::mutex closing_mutex_;
  std::vector<SshSessionHandle> closing_;
  std::shared_ptr<const SecretStore> secrets_;
  db::DbPool pool_;
  SshTimings timings_;
  std::shared_ptr<HostKeyTrust> trust_;
  std::shared_ptr<OutputFlow> flow_;
  std::shared_ptr<ForwardOpeningBudget> forward_openings_;
};

}  // namespace korvelt
