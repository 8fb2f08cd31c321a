#pragma once
// The one way to reach a live SSH session from outside its thread: its summary under a
// lock, a signal on every status change, the sending end of its command queue and its
// list of running port forwards. Copies share everything but the id; every operation is
// safe from any thread and none waits on the session.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "records/port_forward_records.h"
#include "records/session_records.h"
#include "services/ssh/session_command_queue.h"

namespace korvelt {

struct SessionShared {
  std::mutex info_mutex;
  std::condition_variable status_changed;
  SessionInfo info;
  SessionCommandQueue commands;
  std::mutex forwards_mutex;
  std::vector<PortForwardStatus> forwards;
};

class SshSessionHandle {
 public:
  explicit SshSessionHandle(SessionInfo info);

  const std::string& id() const { return id_; }
  SessionInfo snapshot_session_info() const;
  void set_session_status(SessionState status) const;
  // Logs "session error" (code only) and marks the session failed.
  void fail_session(const AppError& error) const;
  // Waits until the status changes or `timeout` passes.
  void wait_status_change(std::chrono::milliseconds timeout) const;

  Result<void> queue_session_write(std::string bytes) const;
  Result<void> queue_session_resize(std::uint16_t cols, std::uint16_t rows) const;
  Result<void> queue_session_disconnect() const;
  Result<void> queue_start_forward(PortForwardRule rule) const;
  Result<void> queue_stop_forward(std::string forward_id) const;
  Result<void> queue_apply_forwards() const;
  // Never fails: a closed queue gives a reply that already holds NOT_FOUND.
  // `cancel`, when raised, closes the channel (the loop notices within one pacing step).
  ExecReply queue_session_exec(std::string command, std::uint64_t timeout_ms, std::uint64_t max_output_bytes,
                               std::shared_ptr<ExecOutputSink> sink,
                               std::shared_ptr<std::atomic<bool>> cancel = nullptr) const;
  // `cancel`, when raised, stops the upload between two of its steps.
  SftpUploadReply queue_sftp_upload(SftpUploadRequest request,
                                    std::shared_ptr<std::atomic<bool>> cancel = nullptr) const;

  std::vector<PortForwardStatus> forwards_snapshot() const;
  // For the session thread and the forward runtime it drives.
  SessionShared& shared() const { return *shared_; }

 private:
  Result<void> send(SessionCommand command) const;

  std::string id_;
  std::shared_ptr<SessionShared> shared_;
};

}  // namespace korvelt
