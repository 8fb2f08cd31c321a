/*
 * Builds a run as an ordered list of steps, keeping the command to execute and the text to show
 * apart in each. build_deploy_plan checks the paths, add_sync_steps adds the steps of one sync
 * strategy, and the health check goes last. For rsync and SFTP the order is local build, sync,
 * remote build, restart; for git push it is hook install, then push. A dry run leaves out the
 * local build, the remote commands and the hook install. The first error drops the half-built
 * plan.
 */
#include "services/deploy/plan_builder.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "services/deploy/command_lines.h"
#include "services/deploy/hook.h"
#include "services/deploy/profiles.h"
#include "services/deploy/deployment_source.h"
#include "storage/repositories/deploy_profiles_repository.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt {

namespace {

constexpr std::string_view kArrow = " \u2192 ";

DeployStep make_step(std::string_view prefix, DeployStepKind kind, DeployStepTarget target, std::string summary,
                     std::string command, std::string preview, DeployStepRisk risk) {
  return {new_prefixed_id(prefix), kind, target, std::move(summary), std::move(command), std::move(preview), risk};
}

std::string target_of(const DeployProfile& profile, const Host& host) {
  return host.username + "@" + host.address + ":" + profile.remote_path;
}

// The command is kept without ssh, since the step's target already says where it runs; only the
// preview shows the prefix. The preview is built first because command is moved from afterwards.
DeployStep remote_exec_step(const Host& host, std::string_view label, std::string command) {
  std::string preview = "ssh " + host.username + "@" + host.address + " " + shell_quote(command);
  return make_step("remote", DeployStepKind::kRemoteExec, DeployStepTarget::kSsh, std::string(label) + " (remote)",
                   std::move(command), std::move(preview), DeployStepRisk::kExecute);
}

// Blank text counts as unset, so a command of spaces adds no step.
bool has_text(const std::optional<std::string>& value) { return value && !trim_text(*value).empty(); }

void add_remote_steps(const DeployProfile& profile, const Host& host, DeployPlan& plan) {
  if (has_text(profile.remote_build_command)) {
    std::string command = trim_text(*profile.remote_build_command);
    // A single command gets the remote path as its working directory: with /srv/app, "npm ci"
    // becomes a cd to the quoted path, then && npm ci. Text that has ; or && or begins with cd is
    // sent as it stands. The trim above lets the cd test see the first word.
    if (command.find(';') == std::string::npos && command.find("&&") == std::string::npos &&
        !command.starts_with("cd ")) {
      command = "cd " + shell_quote(profile.remote_path) + " && " + command;
    }
    plan.steps.push_back(remote_exec_step(host, "Remote build", std::move(command)));
    plan.has_remote_exec = true;
  }
  if (has_text(profile.restart_command)) {
    plan.steps.push_back(remote_exec_step(host, "Restart service", trim_text(*profile.restart_command)));
    plan.has_remote_exec = true;
  }
}

std::optional<DeployStep> local_build_step(const DeployProfile& profile, bool dry_run) {
  // build_local alone is not enough: without a command there would be nothing to run. A dry run
  // never builds, so it previews the files as they are.
  if (dry_run || !profile.build_local || !profile.build_command) return std::nullopt;
  return make_step("local", DeployStepKind::kLocalExec, DeployStepTarget::kLocal, "Local build (local)",
                   *profile.build_command, *profile.build_command, DeployStepRisk::kExecute);
}

Result<void> add_sync_steps(const DeployProfile& stored, const Host& host, bool dry_run, DeployPlan& plan) {
  const auto risk = dry_run ? DeployStepRisk::kRead : DeployStepRisk::kDestructive;
  const std::string target = target_of(stored, host);
  // What the sync sends: the build's output folder when a local build makes one.
  const DeployProfile profile = profile_for_sync(stored);
  if (profile.sync_strategy == DeploySyncStrategy::kRsync) {
    if (auto step = local_build_step(profile, dry_run)) plan.steps.push_back(std::move(*step));
    auto rsync = rsync_invocation(profile, host, dry_run, own_rsync_shell());
    if (!rsync) return fail(std::move(rsync.error()));
    plan.steps.push_back(make_step("sync", DeployStepKind::kSync, DeployStepTarget::kLocal,
                                   (dry_run ? "Preview rsync" : "Sync files") + std::string(kArrow) + target,
                                   rsync->command, rsync->preview, risk));
    // The remote build and restart follow the sync because they work on the files it delivered.
    if (!dry_run) add_remote_steps(profile, host, plan);
    return {};
  }
  if (profile.sync_strategy == DeploySyncStrategy::kSftp) {
    if (auto step = local_build_step(profile, dry_run)) plan.steps.push_back(std::move(*step));
    auto upload = sftp_upload_text(profile, host);
    if (!upload) return fail(std::move(upload.error()));
    std::string source = sync_source_dir(profile)->string();
    // Turns a Windows path such as C:\site\dist into C:/site/dist. source is used only in the
    // preview, so the upload text is unaffected.
    std::replace(source.begin(), source.end(), '\\', '/');
    std::string excludes;
    for (const auto& pattern : resolve_exclude_patterns(profile.exclude_patterns)) {
      excludes += (excludes.empty() ? "" : ", ") + pattern;
    }
    std::string preview = "sftp://" + host.username + "@" + host.address + ":" + std::to_string(host.port) +
                          profile.remote_path + "  (from " + source + ")\n  excludes: " + excludes +
                          "\n  (uses the active SSH session \u2014 no rsync binary required)";
    plan.steps.push_back(make_step("sync", DeployStepKind::kSync, DeployStepTarget::kLocal,
                                   (dry_run ? "Preview SFTP" : "Sync files") + std::string(kArrow) + target,
                                   dry_run ? "echo preview " + *upload : *upload, std::move(preview), risk));
    if (!dry_run) add_remote_steps(profile, host, plan);
    return {};
  }
  auto push = git_push_invocation(profile);
  if (!push) return fail(std::move(push.error()));
  // The dereference of bare_repo_url counts on validate_deploy_profile, which refuses a git push
  // profile without one.
  plan.steps.push_back(make_step("git_push", DeployStepKind::kSync, DeployStepTarget::kLocal,
                                 "Push " + profile.branch + std::string(kArrow) + *profile.bare_repo_url, push->command,
                                 push->preview, DeployStepRisk::kDestructive));
  if (!dry_run && has_text(profile.hook_install_path)) {
    auto inputs = check_hook_inputs(profile);
    if (!inputs) return fail(std::move(inputs.error()));
    const std::string& path = *profile.hook_install_path;
    // Inserted at the front, since a post-receive hook runs when a push arrives and must be in
    // place before it.
    plan.steps.insert(plan.steps.begin(),
                      make_step("hook_install", DeployStepKind::kRemoteExec, DeployStepTarget::kSsh,
                                "Install post-receive hook at " + path,
                                hook_install_command(path, post_receive_hook_script(*inputs)),
                                "ssh " + host.username + "@" + host.address + " (install post-receive hook at " + path +
                                    ")",
                                DeployStepRisk::kDestructive));
  }
  return {};
}

}  // namespace

Result<DeployPlan> build_deploy_plan(const DeployProfile& profile, const Host& host, bool dry_run) {
  if (trim_text(profile.local_path).empty()) {
    return fail(AppError::validation("Local path is required to build a plan."));
  }
  if (trim_text(profile.remote_path).empty()) {
    return fail(AppError::validation("Remote path is required to build a plan."));
  }
  if (profile.remote_path.find("..") != std::string::npos) {
    return fail(AppError::validation("Remote path must not contain '..' traversal segments."));
  }
  DeployPlan plan;
  if (auto added = add_sync_steps(profile, host, dry_run, plan); !added) return fail(std::move(added.error()));
  if (has_text(profile.health_check_url)) {
    // Checked again because this function takes whatever profile it is given; the trimmed URL
    // returned here is the one used.
    auto url = validate_health_check_url(*profile.health_check_url);
    if (!url) return fail(std::move(url.error()));
    // -f turns an HTTP status of 400 or more into a non-zero exit, -sS hides progress but keeps
    // errors, and 30 seconds bounds the whole request. The quotes keep a URL with & in its query
    // as one argument.
    const std::string command = "curl -fsS --max-time 30 " + shell_quote(*url);
    // The target is local: curl runs on this machine, not on the host, so the URL must be
    // reachable from here.
    plan.steps.push_back(make_step("verify", DeployStepKind::kVerify, DeployStepTarget::kLocal,
                                   "Health check GET " + *url, command, command, DeployStepRisk::kRead));
  }
  plan.profile_id = profile.id;
  plan.build_local = profile.build_local;
  // Holds for each plan that gets this far, since every successful path through add_sync_steps
  // adds one kSync step.
  plan.has_sync = true;
  plan.environment = profile.environment;
  return plan;
}

Result<DeployPlan> build_profile_plan(const db::DbPool& pool, const std::string& profile_id, bool dry_run) {
  auto profile = get_deploy_profile(pool, profile_id);
  if (!profile) return fail(std::move(profile.error()));
  auto host = get_host(pool, profile->host_id);
  if (!host) return fail(std::move(host.error()));
  return build_deploy_plan(*profile, *host, dry_run);
}

}  // namespace korvelt
