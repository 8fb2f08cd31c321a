/*
 * Keeps the application's SSH sessions, from connecting to the final shutdown. A connect resolves
 * the login, runs the blocking connect routine and registers the resulting handle; the other calls
 * look that handle up by session id and pass the work on to it. A disconnected session leaves the
 * registry at once, but its handle is kept in closing_ until it has ended, so that shutdown can
 * still wait for it. Status and removal events go out through one relay shared with the sessions.
 */
#include "services/ssh/ssh_service.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "app/app.h"
#include "base/clock.h"
#include "records/input_checks.h"
#include "base/logger.h"
#include "services/keyring/secret_store.h"
#include "services/ssh/forward/forward_opening_budget.h"
#include "services/ssh/host_key_trust.h"
#include "services/ssh/resolved_auth.h"
#include "services/ssh/session_event_sink.h"
#include "services/ssh/ssh_log.h"
#include "services/terminal/event_relay.h"
#include "services/terminal/output_flow.h"
#include "records/app_error_json.h"

namespace korvelt {

namespace {

AppError session_not_found() { return AppError::not_found("Session"); }

bool has_ended(SessionState state) { return state == SessionState::kDisconnected || state == SessionState::kFailed; }

}  // namespace

// Members are initialised in the order of their declaration, and events_ is built from relay_ and
// trust_ from pool_, so each source must be declared before its user. A forwarding ceiling of 0
// selects the computed default.
SshService::SshService(App& app, std::shared_ptr<const SecretStore> secrets, db::DbPool pool, SshTimings timings)
    : relay_(std::make_shared<EventRelay>(&app)),
      events_(std::make_shared<AppEventSink>(relay_)),
      secrets_(std::move(secrets)),
      pool_(std::move(pool)),
      timings_(timings),
      trust_(std::make_shared<HostKeyTrust>(pool_, timings.host_key_wait)),
      flow_(app.registry().find<OutputFlow>()),
      forward_openings_(std::make_shared<ForwardOpeningBudget>(
          timings.forward_opening_ceiling != 0 ? timings.forward_opening_ceiling : default_forward_opening_ceiling())) {}

// Connect attempts and sessions share the event sink and may hold the relay longer than this
// object lives, so it is detached explicitly instead of being left to its last owner.
SshService::~SshService() { relay_->detach(); }

// Blocks the calling thread through the whole login, including the user's host-key answer, so
// accept_host_key or reject_host_key has to arrive on another thread. The target is checked before
// any secret is resolved.
Result<SessionInfo> SshService::connect_ssh_session(const ConnectRequest& request) {
  if (auto target = check_connect_target(request.address, request.username); !target) return fail(target.error());
  auto auth = resolve_connect_auth(*secrets_, request);
  if (!auth) return fail(std::move(auth.error()));
  // The session id is made before connecting because the status events and the host-key prompt
  // already carry it.
  ConnectAttempt attempt{request, std::move(*auth), new_uuid(), request.host_label, request.host_id, events_,
                         trust_,  pool_,            timings_,   flow_, forward_openings_};
  auto handle = ssh_connect_authenticate(std::move(attempt));
  if (!handle) return fail(std::move(handle.error()));
  // Copied before registration, since from then on another thread can find the session and
  // disconnect it.
  SessionInfo info = handle->snapshot_session_info();
  if (!registry_.register_session(*handle)) {
    // The exit has begun: nobody would ever close this session, so it goes at once.
    (void)handle->queue_session_disconnect();
    wait_until_ended(*handle, std::chrono::steady_clock::now() + timings_.shutdown_deadline);
    return fail(AppError::conflict("Korvelt Terminal is closing; the session was not kept."));
  }
  return info;
}

Result<void> SshService::accept_host_key(std::string_view session_id) { return trust_->accept_host_key(session_id); }

Result<void> SshService::reject_host_key(std::string_view session_id) { return trust_->reject_host_key(session_id); }

std::optional<SshSessionHandle> SshService::find_session(std::string_view session_id) const {
  return registry_.find_session(session_id);
}

std::vector<SessionInfo> SshService::list_sessions() const { return registry_.list_sessions(); }

// Takes the first connected match in the registry's order. A host with one failed and one
// connected session gives the connected one, and further matches are ignored.
std::optional<SessionInfo> SshService::find_connected_session_for_host(std::string_view host_id) const {
  for (auto& info : registry_.list_sessions()) {
    if (info.host_id == host_id && info.status == SessionState::kConnected) return info;
  }
  return std::nullopt;
}

// A session that ended by itself stays registered until it is disconnected here or the service
// shuts down, so the answer can show an ended status.
Result<SessionInfo> SshService::get_session_info(std::string_view session_id) const {
  const auto handle = find_session(session_id);
  if (!handle) return fail(session_not_found());
  return handle->snapshot_session_info();
}

Result<void> SshService::write_session_data(std::string_view session_id, std::string bytes) const {
  const auto handle = find_session(session_id);
  if (!handle) return fail(session_not_found());
  return handle->queue_session_write(std::move(bytes));
}

Result<void> SshService::resize_session(std::string_view session_id, std::uint16_t cols, std::uint16_t rows) const {
  const auto handle = find_session(session_id);
  if (!handle) return fail(session_not_found());
  return handle->queue_session_resize(cols, rows);
}

Result<std::vector<PortForwardStatus>> SshService::list_session_forwards(std::string_view session_id) const {
  const auto handle = find_session(session_id);
  if (!handle) return fail(session_not_found());
  return handle->forwards_snapshot();
}

Result<void> SshService::stop_session_forward(std::string_view session_id, std::string forward_id) const {
  const auto handle = find_session(session_id);
  if (!handle) return fail(session_not_found());
  return handle->queue_stop_forward(std::move(forward_id));
}

Result<void> SshService::apply_session_forwards(std::string_view session_id) const {
  const auto handle = find_session(session_id);
  if (!handle) return fail(session_not_found());
  return handle->queue_apply_forwards();
}

Result<void> SshService::disconnect_session(std::string_view session_id) {
  // Removing comes first, so later lookups no longer find the session while it is still closing.
  const auto handle = registry_.remove_session(session_id);
  if (!handle) return fail(session_not_found());
  // A closed queue means the session already ended by itself: it is removed all the same.
  (void)handle->queue_session_disconnect();
  {
    const std::lock_guard lock(closing_mutex_);
    // Ended sessions are dropped at each disconnect, which keeps the list from growing while the
    // application runs. The handle added next may still be running.
    std::erase_if(closing_, [](const SshSessionHandle& old) { return has_ended(old.snapshot_session_info().status); });
    closing_.push_back(*handle);
  }
  // Sent without waiting for the session to end; shutdown therefore does not announce it again.
  events_->emit_ssh_removed(handle->id(), DisconnectReason::kUser);
  return {};
}

Result<RemoteExecOutput> SshService::exec_on_host_session(std::string_view host_id, std::string command,
                                                          std::uint64_t timeout_ms, std::uint64_t max_output_bytes,
                                                          std::shared_ptr<ExecOutputSink> sink,
                                                          std::shared_ptr<std::atomic<bool>> cancel,
                                                          const std::function<bool()>& stop_waiting) const {
  const auto info = find_connected_session_for_host(host_id);
  if (!info) return fail(AppError::not_found("Active SSH session for host"));
  // The session may have been removed since the list was read, so the second lookup can fail too.
  const auto handle = find_session(info->id);
  if (!handle) return fail(session_not_found());
  auto reply = handle->queue_session_exec(std::move(command), timeout_ms, max_output_bytes, std::move(sink),
                                          std::move(cancel));
  // Without a stop_waiting callback the loop is skipped and get() below blocks until the reply is
  // settled. With one, it is asked about every 50 ms, and a reply that is already there wins over
  // it.
  while (stop_waiting && reply.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // Ends only the wait: the cancel flag is not set here, so a caller that wants the command
    // stopped must set it.
    if (stop_waiting()) return fail(AppError::conflict("The wait for the remote command was ended."));
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    // The promise was destroyed without an answer, for instance because the session ended first.
    // Failures of the command itself come back inside the reply.
    return fail(AppError::conflict("SSH exec channel was dropped."));
  }
}

// The status is read before the clock, so a session that has ended counts as such even when the
// deadline is already past.
bool SshService::wait_until_ended(const SshSessionHandle& handle, std::chrono::steady_clock::time_point deadline) const {
  while (!has_ended(handle.snapshot_session_info().status)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    handle.wait_status_change(timings_.shutdown_poll);
  }
  return true;
}

void SshService::shutdown_all_sessions() {
  // Connects still under way neither wait for an answer nor register from now on.
  trust_->stop_asking();
  registry_.close();
  // Read after the registry is closed, so a connect finishing now cannot add a session that this
  // list misses; it ends its own session instead.
  const std::vector<SshSessionHandle> handles = registry_.handles();
  for (const auto& handle : handles) {
    // A failed request is only logged, and the session is still waited for below.
    if (auto queued = handle.queue_session_disconnect(); !queued) {
      log::warn(kSshLogTarget, "failed to dispatch disconnect",
                {{"session", handle.id()}, {"error", records::app_error_debug_text(queued.error())}});
    }
  }
  std::vector<SshSessionHandle> waited = handles;
  {
    const std::lock_guard lock(closing_mutex_);
    std::ranges::move(closing_, std::back_inserter(waited));
    closing_.clear();
  }
  // One deadline covers all sessions: with a limit of 2 s, a first session taking 1.5 s leaves 0.5
  // s for the rest. Once it has passed, each remaining one is still checked once.
  const auto deadline = std::chrono::steady_clock::now() + timings_.shutdown_deadline;
  for (const auto& handle : waited) {
    if (!wait_until_ended(handle, deadline)) {
      log::warn(kSshLogTarget, "shutdown deadline reached", {{"session", handle.id()}});
    }
  }
  registry_.clear();
  // Only the sessions registered at the start are announced, since those from closing_ had their
  // event in disconnect_session. The relay carries these events, so it is detached last.
  for (const auto& handle : handles) events_->emit_ssh_removed(handle.id(), DisconnectReason::kUser);
  relay_->detach();
}

}  // namespace korvelt
