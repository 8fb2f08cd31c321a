/*
 * Gives other threads access to a session through state shared by all copies of the handle.
 * Requests become commands pushed to the queue, and success means only that the command was
 * queued, not that it was carried out. Status and forwards are read as copies, each under its own
 * mutex.
 */
#include "services/ssh/session_handle.h"

#include "base/logger.h"
#include "services/ssh/ssh_log.h"

namespace korvelt {

namespace {

AppError session_not_found() { return AppError::not_found("Session"); }

// Builds a future that is ready from the start; its shared state outlives the local promise, so
// the caller reads the error like any late reply.
template <typename T>
std::future<Result<T>> ready_reply(AppError error) {
  std::promise<Result<T>> promise;
  promise.set_value(fail(std::move(error)));
  return promise.get_future();
}

}  // namespace

// The id is copied before info is moved into the shared state, and id() can then read it without a
// lock.
SshSessionHandle::SshSessionHandle(SessionInfo info) : id_(info.id), shared_(std::make_shared<SessionShared>()) {
  shared_->info = std::move(info);
}

SessionInfo SshSessionHandle::snapshot_session_info() const {
  std::lock_guard lock(shared_->info_mutex);
  return shared_->info;
}

void SshSessionHandle::set_session_status(SessionState status) const {
  {
    std::lock_guard lock(shared_->info_mutex);
    shared_->info.status = status;
  }
  shared_->status_changed.notify_all();
}

// Emits no event to the sink; waiters learn of the failure through the status change.
void SshSessionHandle::fail_session(const AppError& error) const {
  log::warn(kSshLogTarget, "session error", {{"session", id_}, {"code", error.code}});
  set_session_status(SessionState::kFailed);
}

void SshSessionHandle::wait_status_change(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->info_mutex);
  const SessionState seen = shared_->info.status;
  // Compares with the status seen on entry, so spurious wake-ups do not end the wait. A change
  // made before the call is not noticed, nor is one that has been reverted by the time the waiter
  // looks.
  shared_->status_changed.wait_for(lock, timeout, [&] { return shared_->info.status != seen; });
}

Result<void> SshSessionHandle::send(SessionCommand command) const {
  if (!shared_->commands.push(std::move(command))) return fail(session_not_found());
  return {};
}

Result<void> SshSessionHandle::queue_session_write(std::string bytes) const {
  // Empty input succeeds without touching the queue, even a closed one.
  if (bytes.empty()) return {};
  return send(WriteCommand{std::move(bytes)});
}

Result<void> SshSessionHandle::queue_session_resize(std::uint16_t cols, std::uint16_t rows) const {
  return send(ResizeCommand{cols, rows});
}

Result<void> SshSessionHandle::queue_session_disconnect() const { return send(DisconnectCommand{}); }

Result<void> SshSessionHandle::queue_start_forward(PortForwardRule rule) const {
  return send(StartForwardCommand{std::move(rule)});
}

Result<void> SshSessionHandle::queue_stop_forward(std::string forward_id) const {
  return send(StopForwardCommand{std::move(forward_id)});
}

Result<void> SshSessionHandle::queue_apply_forwards() const { return send(ApplyForwardsCommand{}); }

ExecReply SshSessionHandle::queue_session_exec(std::string command, std::uint64_t timeout_ms,
                                               std::uint64_t max_output_bytes,
                                               std::shared_ptr<ExecOutputSink> sink,
                                               std::shared_ptr<std::atomic<bool>> cancel) const {
  ExecCommand exec{std::move(command), timeout_ms, max_output_bytes, std::move(sink), {}, std::move(cancel)};
  // The future must be taken before the command is moved into the queue, as the promise goes with
  // it.
  ExecReply reply = exec.reply.get_future();
  // A refused push destroys the command and its promise, so the future in hand would only report a
  // broken promise; a ready NOT_FOUND replaces it.
  if (!send(std::move(exec))) return ready_reply<RemoteExecOutput>(session_not_found());
  return reply;
}

SftpUploadReply SshSessionHandle::queue_sftp_upload(SftpUploadRequest request,
                                                    std::shared_ptr<std::atomic<bool>> cancel) const {
  // Here cancel comes before the promise, the reverse of ExecCommand; the braces follow the order
  // of the fields.
  SftpUploadCommand upload{std::move(request), std::move(cancel), {}};
  SftpUploadReply reply = upload.reply.get_future();
  if (!send(std::move(upload))) return ready_reply<SftpUploadSummary>(session_not_found());
  return reply;
}

std::vector<PortForwardStatus> SshSessionHandle::forwards_snapshot() const {
  std::lock_guard lock(shared_->forwards_mutex);
  return shared_->forwards;
}

}  // namespace korvelt
