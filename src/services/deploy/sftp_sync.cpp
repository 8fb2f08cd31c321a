/*
 * Uploads the deployment source to the host over SFTP and turns the result into a StepOutcome.
 * sync_by_sftp first gets a connected session, then checks the local source and the remote path,
 * queues the upload on that session's handle and polls the reply in short slices. The waiting
 * thread and the upload share one atomic flag, through which a cancel or the deadline reaches the
 * transfer.
 */
#include "services/deploy/sftp_sync.h"

#include <atomic>
#include <future>

#include "base/text.h"
#include "services/deploy/command_lines.h"
#include "services/deploy/deployment_source.h"
#include "services/ssh/ssh_service.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt {

namespace {

Result<void> ensure_session(const StepContext& context) {
  if (context.ssh->find_connected_session_for_host(context.host.id)) return {};
  // The connection is made from the stored host row, not from the copy that the context carries.
  auto host = get_host(context.pool, context.host.id);
  if (!host) return fail(std::move(host.error()));
  ConnectRequest request{host->id, host->label, host->address, host->port, host->username, host->auth_method,
                         std::nullopt, host->key_id, std::nullopt, 80, 24};
  auto connected = context.ssh->connect_ssh_session(request);
  if (!connected) return fail(std::move(connected.error()));
  return {};
}

}  // namespace

StepOutcome sync_by_sftp(const StepContext& context) {
  if (!context.ssh) return failed_step_outcome("SFTP sync needs an active SSH service. Restart the app if this persists.");
  if (auto session = ensure_session(context); !session) {
    return failed_step_outcome("SFTP sync needs an active SSH session for this host, and auto-connect failed: " +
                               session.error().message);
  }
  auto source = resolve_deployment_source(context.profile);
  if (!source) return failed_step_outcome(source.error().message);
  if (auto checked = check_deployment_source(*source, context.profile.build_local); !checked) {
    return failed_step_outcome(checked.error().message);
  }
  const std::string remote = trim_text(context.profile.remote_path);
  if (remote.empty()) return failed_step_outcome("remotePath is empty.");
  // Looked up anew because ensure_session reports success without a session, and the one it saw
  // may have closed during the source checks.
  const auto info = context.ssh->find_connected_session_for_host(context.host.id);
  if (!info) return failed_step_outcome("Active SSH session for host was not found.");
  const auto handle = context.ssh->find_session(info->id);
  if (!handle) return failed_step_outcome("Session was not found.");
  // Shared ownership: this function can return while the upload still holds the flag.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto reply = handle->queue_sftp_upload(
      {*source, remote, resolve_exclude_patterns(context.profile.exclude_patterns)}, cancel);
  const auto deadline = std::chrono::steady_clock::now() + context.limits.sftp_sync;
  while (reply.wait_for(kStepWaitSlice) != std::future_status::ready) {
    // Read once per turn so that the test and the message agree; a cancel wins over a deadline
    // passed in the same slice.
    const bool cancelled = context.job->cancelled();
    if (cancelled || std::chrono::steady_clock::now() >= deadline) {
      cancel->store(true);
      return failed_step_outcome(unless_exiting(*context.job, cancelled ? "SFTP sync was cancelled by the user."
                                                                       : "SFTP sync exceeded its time limit and was stopped."));
    }
  }
  // Upload errors arrive inside the Result; get() throws only when the promise was dropped without
  // an answer.
  try {
    auto summary = reply.get();
    if (!summary) return failed_step_outcome(unless_exiting(*context.job, summary.error().message));
    StepOutcome outcome;
    outcome.status = DeployStepStatus::kSuccess;
    outcome.exit_code = 0;
    outcome.stdout = "Uploaded " + std::to_string(summary->files) + " files (" + std::to_string(summary->bytes) +
                     " bytes) to " + remote;
    // The command text is a record of the step; failing to build it leaves the upload a success.
    if (auto upload = sftp_upload_text(profile_for_sync(context.profile), context.host)) outcome.command = *upload;
    return outcome;
  } catch (const std::future_error&) {
    return failed_step_outcome(unless_exiting(*context.job, "SSH SFTP channel was dropped."));
  }
}

}  // namespace korvelt
