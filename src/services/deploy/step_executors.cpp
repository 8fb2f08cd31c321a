/*
 * Carries out the steps of a deploy plan and reports each as a StepOutcome. Local commands, rsync
 * and git push go through run_child, which captures output and watches for cancel, exit and the
 * time limit; remote commands and SFTP uploads go through the host's SSH session. The file syncs
 * resolve and check their source folder before anything is sent, and a push to a profile with an
 * installed hook is followed by a second git call that confirms the deployment. Problems on the
 * way become failed outcomes instead of errors, and command output is redacted before it is
 * stored.
 */
#include "services/deploy/step_executors.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "base/text.h"
#include "records/deploy_record_writers.h"
#include "app/reply_body.h"
#include "services/deploy/command_lines.h"
#include "services/deploy/git_local.h"
#include "services/deploy/live_output.h"
#include "services/deploy/remote_step.h"
#include "services/process/subprocess.h"
#include "services/redaction/deploy_redaction.h"
#include "services/ssh/ssh_service.h"
#include "storage/repositories/deploy_runs_repository.h"
#include "storage/repositories/hosts_repository.h"

namespace korvelt {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The longest a wait sleeps before it looks again at the cancel, the exit and the deadline.
// run_child also ticks the live sink at this pace, so a larger value delays batched output as
// well.
constexpr auto kWaitSlice = 50ms;

// "deploy:run:output" for one step: each stream redacted line by line; a local child's
// output is sent in batches (a remote command's arrives batched by its session).
class StepOutputSink {
 public:
  StepOutputSink(App* app, std::string run_id, std::string step_id, bool batched)
      : app_(app), run_id_(std::move(run_id)), step_id_(std::move(step_id)),
        batcher_(LiveOutputBatcher::Clock::now(), batched) {}

  void take(std::string_view stream, std::string_view chunk) {
    // take comes from the output callback while tick and finish come from the run's thread.
    // Emitting under the same lock keeps the events in the order in which the batcher released
    // them.
    std::lock_guard lock(mutex_);
    if (auto ready = batcher_.take(stream, chunk, LiveOutputBatcher::Clock::now())) emit(*ready);
  }

  // On the child loop's wake: what has waited its batch age goes out without new data.
  void tick() {
    std::lock_guard lock(mutex_);
    for (const auto& due : batcher_.due(LiveOutputBatcher::Clock::now())) emit(due);
  }

  void finish() {
    std::lock_guard lock(mutex_);
    // Sends what the batcher still holds back, such as a last line without a line break; without
    // this call the end of the output would be missing from the live view.
    for (const auto& rest : batcher_.finish()) emit(rest);
  }

 private:
  void emit(const LiveChunk& chunk) {
    // Without an app or a run id there is nobody to address, so the chunk is dropped here. The
    // stored output is not affected, because Capture keeps its own copy.
    if (app_ == nullptr || run_id_.empty() || chunk.text.empty()) return;
    auto body = json_reply_body(DeployOutputEvent{run_id_, step_id_, chunk.stream, chunk.text});
    if (body) app_->emit("deploy:run:output", std::move(*body));
  }

  std::mutex mutex_;
  App* app_;
  std::string run_id_;
  std::string step_id_;
  LiveOutputBatcher batcher_;
};

// Raw bytes are kept and decoded once at the end, so a character split between two chunks is still
// read whole. The lock order is this mutex first, then the sink's; calling back into Capture from
// the sink would break it.
struct Capture {
  std::mutex mutex;
  std::string out;
  std::string err;
  bool truncated = false;
  std::shared_ptr<StepOutputSink> live;

  void take(OutputStream stream, std::string_view chunk) {
    std::lock_guard lock(mutex);
    std::string& kept = stream == OutputStream::kStdout ? out : err;
    // The cap holds for stdout and stderr separately, and the inner min keeps the subtraction from
    // going below zero. With 262000 bytes kept the room is 144: a chunk of 200 loses its last 56
    // and sets truncated.
    const std::size_t room = kStepOutputCap - std::min(kStepOutputCap, kept.size());
    if (chunk.size() > room) {
      truncated = true;
      chunk = chunk.substr(0, room);
    }
    if (chunk.empty()) return;
    kept.append(chunk);
    // The sink gets the shortened chunk, so the live view stops at the cap just as the stored text
    // does.
    if (live) live->take(stream == OutputStream::kStdout ? "stdout" : "stderr", chunk);
  }
};

// Why the wait ended, kept apart from the exit status: a child that was stopped can still have a
// status of its own.
enum class Ending { kExited, kTimedOut, kCancelled, kInterrupted, kNotStarted };

struct ChildRun {
  Ending ending = Ending::kExited;
  std::optional<ExitStatus> status;
  // Filled only with kNotStarted; the output and the status are then empty.
  std::string spawn_error;
  std::string out;
  std::string err;
  bool truncated = false;
};

// Runs one child to its end, its time limit, the run's cancel or the program's exit, which
// end its whole tree.
ChildRun run_child(ChildLaunch launch, std::chrono::milliseconds limit, const DeployJob& job,
                   std::shared_ptr<StepOutputSink> live) {
  // The callback holds its own reference, so the buffers stay valid for as long as the child's
  // output can still arrive.
  auto capture = std::make_shared<Capture>();
  capture->live = std::move(live);
  launch.on_output = [capture](OutputStream stream, std::string_view chunk) { capture->take(stream, chunk); };
  ChildRun run;
  auto child = Subprocess::spawn(std::move(launch));
  if (!child) {
    run.ending = Ending::kNotStarted;
    run.spawn_error = child.error();
    return run;
  }
  const auto deadline = Subprocess::Clock::now() + limit;
  // Each wait is cut at the deadline: with 120 ms left and a quiet child, the waits are 50, 50 and
  // 20 ms. A status ends the loop and leaves ending at kExited.
  while (!(run.status = (*child)->wait_until(std::min(deadline, Subprocess::Clock::now() + kWaitSlice)))) {
    if (capture->live) capture->live->tick();
    const bool stopping = job.stopping();
    const bool cancelled = job.cancelled();
    if (stopping || cancelled || Subprocess::Clock::now() >= deadline) {
      // Several reasons can hold at once. The program's exit comes first, then the cancel, then
      // the time limit, and callers pick their message from this value.
      run.ending = stopping ? Ending::kInterrupted : cancelled ? Ending::kCancelled : Ending::kTimedOut;
      (*child)->end_tree();
      // The tree has been told to end, so this wait collects the final status of the child.
      run.status = (*child)->wait();
      break;
    }
  }
  // Called before the capture is locked; taking the two mutexes the other way round from
  // Capture::take could deadlock.
  if (capture->live) capture->live->finish();
  std::lock_guard lock(capture->mutex);
  run.out = decode_output(capture->out);
  run.err = decode_output(capture->err);
  run.truncated = capture->truncated;
  return run;
}

// A child that ended with an exit code is judged by that code alone.
StepOutcome outcome_from_child(ChildRun run, const std::optional<std::string>& error_text) {
  const std::optional<int> code = run.status ? run.status->code : std::nullopt;
  // The text is used when the child left no exit code. If it did leave one, the outcome below
  // carries its output and code, and the text is not used.
  if (error_text && !code) return failed_step_outcome(*error_text);
  StepOutcome outcome;
  // An empty code is not equal to 0, so a child without an exit code counts as failed.
  outcome.status = code == 0 ? DeployStepStatus::kSuccess : DeployStepStatus::kFailed;
  if (code) outcome.exit_code = *code;
  outcome.stdout = redact_deploy_secrets(run.out);
  outcome.stderr = redact_deploy_secrets(run.err);
  outcome.truncated = run.truncated;
  return outcome;
}

ChildLaunch program_spec(const std::vector<std::string>& argv) {
  ChildLaunch launch;
  // argv must not be empty: front() and begin() + 1 both rely on a first element.
  launch.program = argv.front();
  launch.args.assign(argv.begin() + 1, argv.end());
  return launch;
}

bool lists_an_entry(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return false;
  // If the folder cannot be opened, the iterator equals the end iterator, so an unreadable folder
  // counts as one without entries.
  return fs::directory_iterator(path, error) != fs::directory_iterator();
}

// rsync's ssh keeps its own known hosts, apart from those this program trusts; its
// refusal of a host it does not know is said as a sentence, not only in the output.
void explain_rsync_refusal(StepOutcome& outcome) {
  // ssh uses 255 for its own failures, and the text picks out the host-key case among them. An
  // outcome without an exit code leaves here too.
  if (outcome.exit_code != 255 || outcome.stderr.find("Host key verification failed.") == std::string::npos) return;
  outcome.error_message =
      "rsync's ssh does not know this host. Add the host's key to ~/.ssh/known_hosts (connect once with ssh and "
      "confirm it), or set RSYNC_RSH to an ssh command that knows it.";
}

StepOutcome sync_by_rsync(const StepContext& context) {
  // Resolved here for its error. profile_for_sync would hide a missing or ambiguous build output
  // behind a placeholder name, and the user would then read about a path that does not exist.
  auto source = resolve_deployment_source(context.profile);
  if (!source) return failed_step_outcome(source.error().message);
  const DeployProfile profile = profile_for_sync(context.profile);
  auto folder = sync_source_dir(profile);
  if (!folder) return failed_step_outcome(folder.error().message);
  // This trimmed copy serves the check and its messages; the rsync command is built from the
  // profile.
  std::string text = folder->string();
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  if (auto checked = check_deployment_source(text, profile.build_local); !checked) {
    return failed_step_outcome(checked.error().message);
  }
  auto rsync = rsync_invocation(profile, context.host, false, own_rsync_shell());
  if (!rsync) return failed_step_outcome(rsync.error().message);
  ChildRun run = run_child(program_spec(rsync->argv), context.limits.rsync, *context.job, nullptr);
  StepOutcome outcome;
  // After a cancel, an exit or a time-out, rsync may still have ended with a code of its own. Such
  // a run is recorded with that code and its output; the sentence given here stands in when there
  // is no code.
  switch (run.ending) {
    case Ending::kNotStarted: return failed_step_outcome("rsync could not be started: " + run.spawn_error);
    case Ending::kCancelled: outcome = outcome_from_child(std::move(run), "cancelled by user"); break;
    case Ending::kInterrupted: outcome = outcome_from_child(std::move(run), std::string(kRunInterrupted)); break;
    case Ending::kTimedOut: outcome = outcome_from_child(std::move(run), "rsync timed out"); break;
    case Ending::kExited:
      outcome = outcome_from_child(std::move(run), std::nullopt);
      explain_rsync_refusal(outcome);
      break;
  }
  // Set for failed runs too, so the record shows the command that was really run.
  outcome.command = rsync->command;
  return outcome;
}

// What is pushed: the command line, and the revision it puts on the branch.
struct PushPlan {
  CommandLine line;
  // Kept beside the command because confirm_hook_deployed later compares it with what the server
  // reports.
  std::string revision;
};

// The rollback target's revision and the lease: what the profile last knew to be live.
Result<PushPlan> rollback_push(const StepContext& context) {
  // rollback_of_run_id must be set; sync_by_git_push tests it before choosing this path.
  auto target = get_deploy_run(context.pool, *context.plan.rollback_of_run_id);
  if (!target) return fail(std::move(target.error()));
  if (!target->live_revision_after) return fail(AppError::validation("Previous run has no live revision recorded."));
  // If the profile last saw B on the host and the target run had left A, the push sends A and
  // expects B. With no revision known, it expects A itself.
  const std::string expected = context.profile.last_remote_revision.value_or(*target->live_revision_after);
  auto line = rollback_push_invocation(context.profile, *target->live_revision_after, expected);
  if (!line) return fail(std::move(line.error()));
  return PushPlan{std::move(*line), *target->live_revision_after};
}

Result<PushPlan> branch_push(const StepContext& context) {
  auto line = git_push_invocation(context.profile);
  if (!line) return fail(std::move(line.error()));
  // The full refs/heads/ name keeps a tag of the same name from being read instead of the branch.
  // --verify makes git print one id or fail, so a missing branch is an error here, before anything
  // is pushed.
  auto revision = run_git(context.profile.local_path,
                          {"rev-parse", "--verify", "-q", "refs/heads/" + context.profile.branch}, context.limits.git_local);
  if (!revision) return fail(std::move(revision.error()));
  return PushPlan{std::move(*line), trim_text(*revision)};
}

// The ssh the user has git run, in git's order: GIT_SSH_COMMAND, core.sshCommand, GIT_SSH.
std::string own_git_ssh(const StepContext& context) {
  // An empty variable counts as unset. This value is a shell command line already, so it is passed
  // on unquoted.
  if (const char* command = std::getenv("GIT_SSH_COMMAND"); command != nullptr && *command != '\0') return command;
  auto configured = run_git(context.profile.local_path, {"config", "--get", "core.sshCommand"},
                            context.limits.git_local);
  // A failed query, as when the key is not set, is no error here: the search moves on to GIT_SSH.
  if (configured && !trim_text(*configured).empty()) return trim_text(*configured);
  // GIT_SSH names a program and not a command line, so it is made into a single shell word; a path
  // with a space in it would otherwise be split.
  if (const char* program = std::getenv("GIT_SSH"); program != nullptr && *program != '\0') return shell_word(program);
  return {};
}

// git and the ssh it runs never ask: no terminal prompt, no host-key or password question.
ChildLaunch git_launch(const std::vector<std::string>& argv, const StepContext& context) {
  ChildLaunch launch = program_spec(argv);
  // GIT_SSH_COMMAND overrides the user's other ssh settings, so own_git_ssh reads them first and
  // the result is built on their choice. Without the batch settings, a question nobody can answer
  // would hold the step until its time limit.
  launch.environment = {"GIT_TERMINAL_PROMPT=0", "GIT_SSH_COMMAND=" + batch_ssh(own_git_ssh(context))};
  return launch;
}

bool has_text(const std::optional<std::string>& value) { return value && !trim_text(*value).empty(); }

// A post-receive hook cannot fail a push: the push deployed only once our hook recorded the
// pushed revision as deployed, after its build and restart succeeded.
StepOutcome confirm_hook_deployed(StepOutcome pushed, const StepContext& context, const std::string& revision) {
  auto query = deployed_ref_query(context.profile);
  if (!query) return failed_step_outcome(query.error().message);
  // This query gets a full git_push limit of its own, counted from here and not from the start of
  // the push.
  ChildRun run = run_child(git_launch(query->argv, context), context.limits.git_push, *context.job, nullptr);
  const std::string short_revision = revision.substr(0, 12);
  // The push itself went through, so its output and exit code are kept and only the status and the
  // message change. A failed step can therefore show exit code 0.
  if (run.ending != Ending::kExited || !run.status || run.status->code != 0) {
    pushed.status = DeployStepStatus::kFailed;
    pushed.error_message = "Could not confirm that the server deployed " + short_revision + ": git ls-remote " +
                           (run.ending == Ending::kNotStarted ? "could not be started." : "failed.");
    return pushed;
  }
  // git ls-remote prints the id, a tab and the ref name, so the text up to the first white space
  // is the id. No output means that the ref does not exist, and this leaves an empty string, which
  // the next test treats as not deployed.
  const std::string deployed = run.out.substr(0, run.out.find_first_of(" \t\n"));
  if (deployed.empty() || !deployed.starts_with(revision)) {
    pushed.status = DeployStepStatus::kFailed;
    pushed.error_message = "The server did not deploy " + short_revision +
                           ": its post-receive hook stopped before the end (the remote build or restart failed; "
                           "see the output).";
  }
  return pushed;
}

StepOutcome sync_by_git_push(const StepContext& context) {
  auto push = context.plan.rollback_of_run_id ? rollback_push(context) : branch_push(context);
  if (!push) return failed_step_outcome(push.error().message);
  ChildRun run = run_child(git_launch(push->line.argv, context), context.limits.git_push, *context.job, nullptr);
  // Unlike rsync, a push that was stopped is reported by a fixed sentence, without the output it
  // had produced.
  switch (run.ending) {
    case Ending::kNotStarted: return failed_step_outcome("git push could not be started: " + run.spawn_error);
    case Ending::kCancelled: return failed_step_outcome("git push was cancelled by the user.");
    case Ending::kInterrupted: return failed_step_outcome(std::string(kRunInterrupted));
    case Ending::kTimedOut: return failed_step_outcome("git push timed out");
    case Ending::kExited: break;
  }
  StepOutcome outcome = outcome_from_child(std::move(run), std::nullopt);
  // Without an installed hook there is nothing to confirm, and the push's exit code is the whole
  // verdict.
  if (outcome.status != DeployStepStatus::kSuccess || !has_text(context.profile.hook_install_path)) return outcome;
  return confirm_hook_deployed(std::move(outcome), context, push->revision);
}

// A step that the program's exit ended is recorded as interrupted, whatever it met on the way.
std::string unless_exiting(const DeployJob& job, std::string message) {
  return job.stopping() ? std::string(kRunInterrupted) : std::move(message);
}

Result<void> ensure_session(const StepContext& context) {
  // A session that is already connected is used as it is, and no second one is opened.
  if (context.ssh->find_connected_session_for_host(context.host.id)) return {};
  // Read again from the database, so the connection follows the stored host and not the run's
  // copy.
  auto host = get_host(context.pool, context.host.id);
  if (!host) return fail(std::move(host.error()));
  ConnectRequest request{host->id, host->label, host->address, host->port, host->username, host->auth_method,
                         std::nullopt, host->key_id, std::nullopt, 80, 24};
  auto connected = context.ssh->connect_ssh_session(request);
  if (!connected) return fail(std::move(connected.error()));
  return {};
}

StepOutcome sync_by_sftp(const StepContext& context) {
  if (!context.ssh) return failed_step_outcome("SFTP sync needs an active SSH service. Restart the app if this persists.");
  // Done before the source is looked at, so a host that cannot be reached is reported first.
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
  // ensure_session hands back no session, and the connection may have been lost since, so both
  // lookups can still fail.
  const auto info = context.ssh->find_connected_session_for_host(context.host.id);
  if (!info) return failed_step_outcome("Active SSH session for host was not found.");
  const auto handle = context.ssh->find_session(info->id);
  if (!handle) return failed_step_outcome("Session was not found.");
  // On a cancel or time-out this function returns without waiting for the upload, which still
  // needs a valid flag to read.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto reply = handle->queue_sftp_upload(
      {*source, remote, resolve_exclude_patterns(context.profile.exclude_patterns)}, cancel);
  const auto deadline = std::chrono::steady_clock::now() + context.limits.sftp_sync;
  while (reply.wait_for(kWaitSlice) != std::future_status::ready) {
    // One reading serves both the test and the message. If a cancel and the deadline fall in the
    // same slice, the cancel is named.
    const bool cancelled = context.job->cancelled();
    if (cancelled || std::chrono::steady_clock::now() >= deadline) {
      cancel->store(true);
      return failed_step_outcome(unless_exiting(*context.job, cancelled ? "SFTP sync was cancelled by the user."
                                                                       : "SFTP sync exceeded its time limit and was stopped."));
    }
  }
  // get() throws future_error if the session dropped the promise unanswered; an upload that failed
  // normally returns its error in the Result.
  try {
    auto summary = reply.get();
    if (!summary) return failed_step_outcome(unless_exiting(*context.job, summary.error().message));
    StepOutcome outcome;
    outcome.status = DeployStepStatus::kSuccess;
    // No process ran, so the code is set by hand to match a successful command.
    outcome.exit_code = 0;
    outcome.stdout = "Uploaded " + std::to_string(summary->files) + " files (" + std::to_string(summary->bytes) +
                     " bytes) to " + remote;
    if (auto upload = sftp_upload_text(profile_for_sync(context.profile), context.host)) outcome.command = *upload;
    return outcome;
  } catch (const std::future_error&) {
    return failed_step_outcome(unless_exiting(*context.job, "SSH SFTP channel was dropped."));
  }
}

}  // namespace

StepOutcome failed_step_outcome(std::string message) {
  // The status already defaults to failed and exit_code to empty, so the two texts are all that
  // needs setting.
  StepOutcome outcome;
  outcome.stderr = message;
  outcome.error_message = std::move(message);
  return outcome;
}

Result<std::string> resolve_deployment_source(const DeployProfile& profile) {
  auto trim_separator = [](std::string path) {
    // Removes one trailing separator, so "/srv/app/" and "/srv/app" name the source in the same
    // way.
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
  };
  if (!profile.build_local) return trim_separator(profile.local_path);
  if (profile.artifact_path) {
    std::string artifact = trim_text(*profile.artifact_path);
    // Joining a path with an absolute one discards the left side: "/srv/app" with "/dist" would
    // give "/dist". Without its leading slashes the artifact stays below the project folder, here
    // "/srv/app/dist". A blank value or one made of slashes leaves nothing to join and is refused.
    const auto first = artifact.find_first_not_of('/');
    if (first == std::string::npos) return fail(AppError::validation("artifactPath cannot be empty."));
    return trim_separator((fs::path(profile.local_path) / artifact.substr(first)).string());
  }
  std::vector<std::string> found;
  for (const char* candidate : {"dist", "build", "out", "public"}) {
    const fs::path path = fs::path(profile.local_path) / candidate;
    // A candidate must contain something to count, so an empty "build" left beside a filled "dist"
    // does not make the choice ambiguous.
    if (lists_an_entry(path)) found.push_back(path.string());
  }
  // With two filled candidates the order of the list does not decide; the user has to name the
  // folder.
  if (found.size() > 1) {
    return fail(AppError::validation("Local build produced multiple possible output directories; set artifactPath explicitly."));
  }
  if (found.empty()) {
    return fail(AppError::validation(
        "Local build output was not found; set artifactPath or produce dist, build, out, or public."));
  }
  return found.front();
}

DeployProfile profile_for_sync(const DeployProfile& profile) {
  // Without a local build, or with an artifact path already given, there is nothing to find out.
  if (!profile.build_local || profile.artifact_path) return profile;
  DeployProfile named = profile;
  auto source = resolve_deployment_source(profile);
  // The path found becomes relative to the project: "/srv/app/dist" below "/srv/app" is stored as
  // "dist". If no single folder is found, the candidates text takes its place, so callers that
  // need a real path must call resolve_deployment_source and look at its error.
  named.artifact_path = source ? fs::path(*source).lexically_relative(profile.local_path).string()
                               : std::string(kBuildOutputCandidates);
  return named;
}

Result<void> check_deployment_source(const std::string& path, bool is_build_output) {
  std::error_code error;
  // status follows symbolic links, so a link to a folder is accepted as a source.
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) return fail(AppError::validation("Deployment source does not exist: " + path));
  if (!fs::is_directory(status)) return fail(AppError::validation("Deployment source is not a directory: " + path));
  // Opening the folder shows whether it can be read. The error has to be tested before the
  // comparison below, because a failed open also yields the end iterator and would be reported as
  // an empty folder.
  fs::directory_iterator it(path, error);
  if (error) return fail(AppError::conflict("Could not inspect deployment source: " + error.message()));
  if (it == fs::directory_iterator()) {
    return fail(AppError::validation(std::string("The ") + (is_build_output ? "local build output" : "project source") +
                                     " directory is empty: " + path));
  }
  return {};
}

StepOutcome run_local_command(const DeployStep& step, const StepContext& context) {
  ChildLaunch launch;
  launch.program = "/bin/sh";
  // The whole command is one argument, so the shell handles its quotes, pipes and variables.
  launch.args = {"-c", step.command};
  // Other kinds of step run in the launch's default folder and must not count on the project's.
  if (step.kind == DeployStepKind::kLocalExec) launch.working_dir = context.profile.local_path;
  auto live = std::make_shared<StepOutputSink>(context.app, context.run_id, step.id, true);
  ChildRun run = run_child(std::move(launch), context.limits.local_step, *context.job, live);
  // For a child that was stopped, the stored outcome is the sentence alone; its output was seen
  // only in the live view.
  switch (run.ending) {
    case Ending::kNotStarted: return failed_step_outcome("Could not start step: " + run.spawn_error);
    case Ending::kCancelled: return failed_step_outcome(std::string(kExecCancelled));
    case Ending::kInterrupted: return failed_step_outcome(std::string(kRunInterrupted));
    case Ending::kTimedOut: return failed_step_outcome("Step exceeded the 45-minute timeout.");
    case Ending::kExited: break;
  }
  return outcome_from_child(std::move(run), std::nullopt);
}

StepOutcome run_remote_command(const DeployStep& step, const StepContext& context) {
  if (!context.ssh) {
    return failed_step_outcome("No SSH service attached. Connect to the host before running remote steps.");
  }
  // The lambda below holds a reference of its own, so the sink lives as long as the session may
  // call it.
  auto live = std::make_shared<StepOutputSink>(context.app, context.run_id, step.id, false);
  auto sink = std::make_shared<ExecOutputSink>(
      [live](std::string_view stream, std::string_view chunk) { live->take(stream, chunk); });
  const auto timeout = static_cast<std::uint64_t>(context.limits.remote_step.count());
  // The exit records the step before the sessions close, so it does not wait for a server
  // that stopped answering.
  const DeployJob& job = *context.job;
  // There are two ways to stop: the cancel signal for the user and the callback for the program's
  // exit. The callback refers to the job, which the context keeps alive during the call.
  auto output = context.ssh->exec_on_host_session(context.host.id, remote_step_command(step.command), timeout,
                                                  kStepOutputCap, sink, job.cancel_signal(),
                                                  [&job] { return job.stopping(); });
  // Flushed before the result is examined, so the last lines are shown for a failed command too.
  live->finish();
  if (!output) return failed_step_outcome(unless_exiting(*context.job, output.error().message));
  StepOutcome outcome;
  // A command that ended without an exit status, for example by a signal, is failed and has no
  // exit code.
  outcome.status = output->exit_status == 0u ? DeployStepStatus::kSuccess : DeployStepStatus::kFailed;
  if (output->exit_status) outcome.exit_code = *output->exit_status;
  // Redacted here as a whole; the live events were redacted separately, line by line, in the sink.
  outcome.stdout = redact_deploy_secrets(decode_output(output->stdout_bytes));
  outcome.stderr = redact_deploy_secrets(decode_output(output->stderr_bytes));
  outcome.truncated = output->truncated;
  return outcome;
}

StepOutcome execute_sync_step(const DeployStep&, const StepContext& context) {
  switch (context.profile.sync_strategy) {
    case DeploySyncStrategy::kSftp: return sync_by_sftp(context);
    case DeploySyncStrategy::kGitPush: return sync_by_git_push(context);
    case DeploySyncStrategy::kRsync: break;
  }
  // kRsync leaves the switch to end here, so the function returns an outcome on every path.
  return sync_by_rsync(context);
}

std::optional<std::string> deployed_revision(const StepContext& context) {
  // A rollback puts the target run's revision on the host, whatever the local repository has
  // checked out now.
  if (context.plan.rollback_of_run_id) {
    auto target = get_deploy_run(context.pool, *context.plan.rollback_of_run_id);
    return target ? target->live_revision_after : std::nullopt;
  }
  // A push sends the tip of the configured branch, which need not be checked out. The other
  // strategies send files from the folder, for which HEAD is the matching commit.
  const std::string rev = context.profile.sync_strategy == DeploySyncStrategy::kGitPush
                              ? "refs/heads/" + context.profile.branch
                              : "HEAD";
  auto revision = run_git(context.profile.local_path, {"rev-parse", "--verify", "-q", rev}, context.limits.git_local);
  // A folder without a repository or without commits gives no revision instead of an error.
  if (!revision) return std::nullopt;
  std::string text = trim_text(*revision);
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace korvelt
