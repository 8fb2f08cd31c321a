/*
 * Compares a profile's local git state with the revision live on its host. deploy_status reads and
 * stores the local state, probes the host through a session that is already connected, stores the
 * revision if the probe gave one, and returns both sides. A failed probe does not fail the call:
 * it comes back as an unavailable DeployRemoteProbe with a note, while errors from the profile,
 * local git, the clock or the database do end it. deploy_diff reads the profile and leaves the
 * rest to local git.
 */
#include "services/deploy/status.h"

#include <algorithm>

#include "base/clock.h"
#include "base/logger.h"
#include "base/text.h"
#include "services/deploy/command_lines.h"
#include "services/deploy/git_local.h"
#include "services/deploy/hook.h"
#include "services/deploy/profiles.h"
#include "services/ssh/ssh_service.h"
#include "storage/repositories/deploy_profiles_repository.h"

namespace korvelt {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::deploy::git_remote";
constexpr std::uint64_t kProbeOutputLimit = 16384;

// A probed_at of 0 means that no output was read from the host: there was no service or session,
// or the exec itself failed.
DeployRemoteProbe unavailable(std::string note, std::int64_t probed_at = 0) {
  return {std::nullopt, RemoteProbeSource::kUnavailable, probed_at, std::move(note)};
}

Result<SshSessionHandle> find_probe_session(SshService& ssh, const std::string& host_id) {
  std::vector<std::string> ids;
  for (const auto& info : ssh.list_sessions()) {
    if (info.host_id == host_id && info.status == SessionState::kConnected) ids.push_back(info.id);
  }
  // Sorted so that the choice does not depend on the order of list_sessions. The order is by text:
  // "10" comes before "9".
  std::sort(ids.begin(), ids.end());
  if (ids.empty()) return fail(AppError::validation("Connect to the host first \u2014 Deploy probes the live SSH session."));
  // The session can be gone between the listing and this lookup, so a missing handle is an
  // ordinary error.
  auto handle = ssh.find_session(ids.front());
  if (!handle) return fail(AppError::not_found("Session"));
  return *handle;
}

DeployRemoteProbe read_probe(const RemoteExecOutput& output) {
  const std::int64_t now = now_unix_seconds().value_or(0);
  const std::string out = trim_text(decode_output(output.stdout_bytes));
  const std::string err = trim_text(decode_output(output.stderr_bytes));
  // A non-zero status is judged before the output. A reply without a status goes on to the checks
  // below, where the text decides.
  if (output.exit_status && *output.exit_status != 0) {
    const std::string status = std::to_string(*output.exit_status);
    return unavailable(err.empty() ? "git exited with status " + status : "git exited with status " + status + ": " + err,
                       now);
  }
  if (out.empty()) return unavailable("Remote path is not a Git repository.", now);
  // Only a commit id is stored: a login banner or a wrapper's text is not a revision.
  if (!is_commit_id(out)) return unavailable("The remote probe did not print a commit id.", now);
  std::optional<std::string> note;
  // One note is kept: truncation takes the place of whatever stderr said.
  if (output.truncated) note = "Output was truncated.";
  else if (!err.empty()) note = err;
  return {out, RemoteProbeSource::kProbe, now, std::move(note)};
}

// A push profile's work tree has no repository of its own: its hook records what it
// deployed in the bare repository that received the push.
std::string probe_command_for(const DeployProfile& profile) {
  if (profile.sync_strategy == DeploySyncStrategy::kGitPush && profile.bare_repo_url) {
    // When no path can be read from the bare repository's URL, the probe falls back to the work
    // tree below.
    if (auto path = bare_repo_path(*profile.bare_repo_url)) return deployed_ref_probe_command(*path);
  }
  return remote_probe_command(profile.remote_path);
}

DeployRemoteProbe probe_remote(const DeployService& service, const DeployProfile& profile, const DeployLimits& limits) {
  auto ssh = service.ssh_service();
  if (!ssh) return unavailable("No SSH service attached.");
  auto handle = find_probe_session(*ssh, profile.host_id);
  // The empty Result is a placeholder that reply.get() overwrites. A missing session is put into
  // the same variable so that both kinds of failure are logged and returned in one place.
  Result<RemoteExecOutput> output = handle ? Result<RemoteExecOutput>() : fail(handle.error());
  if (handle) {
    auto reply = handle->queue_session_exec(probe_command_for(profile),
                                            static_cast<std::uint64_t>(limits.probe.count()), kProbeOutputLimit, nullptr);
    try {
      output = reply.get();
      // The future carries a Result, so a failed exec ends here, and a reply dropped without an
      // answer ends in the catch.
      if (!output) output = fail(AppError::conflict("Probe failed: " + output.error().message));
    } catch (const std::future_error&) {
      output = fail(AppError::conflict("Probe failed: channel closed"));
    }
  }
  if (!output) {
    log::warn(kLogTarget, "remote revision probe failed", {{"profile", profile.id}, {"error", output.error().message}});
    return unavailable(output.error().message);
  }
  return read_probe(*output);
}

}  // namespace

std::string remote_probe_command(std::string_view remote_path) {
  // git's own stderr is discarded, so a path without a repository is reported by its status alone,
  // such as "git exited with status 128".
  return "git -C " + shell_quote(remote_path) + " rev-parse HEAD 2>/dev/null";
}

std::string deployed_ref_probe_command(std::string_view bare_path) {
  // "~/" stays outside the quotes so that the remote shell makes it the home folder.
  const bool home = bare_path.starts_with("~/");
  // For "~/site.git" the result is "$HOME"/ followed by the quoted "site.git"; a tilde inside
  // quotes would be taken as a folder of that name.
  const std::string dir = home ? "\"$HOME\"/" + shell_quote(bare_path.substr(2)) : shell_quote(bare_path);
  return "git --git-dir=" + dir + " rev-parse --verify -q " + std::string(kDeployedRef) + " 2>/dev/null";
}

bool is_commit_id(std::string_view text) {
  // The lengths are those of SHA-1 and SHA-256 ids in hexadecimal. An abbreviated id is refused,
  // and so is an id with a line before it, since a line break is not a hex digit.
  return (text.size() == 40 || text.size() == 64) && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

Result<DeployStatus> deploy_status(const DeployService& service, const std::string& profile_id,
                                   const DeployLimits& limits) {
  auto profile = get_deploy_profile(service.pool(), profile_id);
  if (!profile) return fail(std::move(profile.error()));
  auto local = read_local_git_status(profile->local_path, limits.git_local);
  if (!local) return fail(std::move(local.error()));
  auto now = now_unix_seconds();
  if (!now) return fail(std::move(now.error()));
  // Stored before the probe, so the local state is kept even if the host cannot be reached.
  if (auto stored = store_local_status(service.pool(), profile_id, *local, *now); !stored) {
    return fail(std::move(stored.error()));
  }
  DeployRemoteProbe remote = probe_remote(service, *profile, limits);
  // Without a revision nothing is written, and the profile keeps the last one known; a rollback
  // push uses that value as its lease.
  if (remote.revision) {
    if (auto stored = update_remote_revision(service.pool(), profile_id, remote.revision, remote.probed_at); !stored) {
      return fail(std::move(stored.error()));
    }
  }
  // Either 0 for equal revisions or empty for "not known": no commits are counted when they
  // differ.
  std::optional<std::int64_t> ahead_by;
  if (local->revision && remote.revision && *local->revision == *remote.revision) ahead_by = 0;
  return DeployStatus{profile_id, std::move(*local), std::move(remote), ahead_by};
}

Result<std::string> deploy_diff(const DeployService& service, const std::string& profile_id,
                                const std::vector<std::string>& paths) {
  auto profile = get_deploy_profile(service.pool(), profile_id);
  if (!profile) return fail(std::move(profile.error()));
  return local_git_diff(profile->local_path, paths);
}

}  // namespace korvelt
