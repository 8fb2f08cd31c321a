/*
 * Drives deploy runs end to end through the core's named calls and checks both what a run records
 * and what it leaves on disk and on the host. Most tests make a local repository and a profile,
 * start a run, which answers while still pending, and then wait for a marker file, a running step
 * or the run's end. Tests that need the host's session call connect() first. Helpers and tests
 * share the fixture's core_, sshd_ and base_, and two derived fixtures replace sshd_ to repeat the
 * cancel scenarios against another server or login shell. The exit tests call the shutdown
 * functions directly and then read the stored run from the database pool.
 */
#include "tests/unit/deploy_test_fixture.h"

#include <pwd.h>

#include <atomic>

#include "app/app.h"
#include "records/deploy_plan_json.h"
#include "services/deploy/deploy_setup.h"
#include "services/deploy/runs.h"
#include "services/lifecycle.h"
#include "services/ssh/ssh_service.h"
#include "shell/exit_backstop.h"
#include "shell/program_end.h"
#include "storage/repositories/deploy_runs_repository.h"
#include "storage/app_state.h"
#include "tests/support/dropbear_fixture.h"
#include "tests/support/step_processes.h"

namespace korvelt {
namespace {

using testing_support::DeployFixture;
using testing_support::json;
using testing_support::read_file;
using testing_support::sh;
using testing_support::write_file;
namespace fs = std::filesystem;

// Adds the scenarios that more than one test runs. The two cancel scenarios expect connect() to
// have been called by the test; remote_step_on_busy_session connects by itself.
class DeployRunTest : public DeployFixture {
 protected:
  // Returns as soon as the run exists: the answer must still say "pending", because the steps run
  // in the background and the caller follows them by the returned id. The check is an EXPECT since
  // gtest allows ASSERT only in functions that return void.
  std::string start(const std::string& profile_id) {
    const json run = ok("deploy_run_start", {{"args", {{"profileId", profile_id}}}});
    EXPECT_EQ(run["outcome"], "pending");
    return run["id"];
  }

  // A run whose remote step waits on the host's session, which is busy with a long command
  // of another caller (a stalled server does the same): the run's id once that step runs.
  std::string remote_step_on_busy_session(const std::string& tag) {
    connect();
    // The future goes into a member because the destructor of a std::async future blocks until its
    // task ends: held in a local, it would keep this function from returning until the long
    // command was over.
    busy_ = std::async(std::launch::async, [this] {
      return core_->ssh().exec_on_host_session(host_id_, "sleep 90", 120000, 100, nullptr);
    });
    const fs::path local = make_repo(tag, "x");
    json input = profile_input(local.string(), (base_ / (tag + "-site")).string(), "rsync");
    // The restart command adds a step after the sync, so steps[1] below is the remote one. `true`
    // itself takes no time, so a step that stays "running" is waiting for the session and not for
    // its command.
    input["restartCommand"] = "true";
    const std::string run = start(create_profile(input));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Running out of the 60 seconds is not reported here. The id is returned either way, and the
    // caller's checks on steps[1] show whether the step was reached.
    while (ok("deploy_run_get", {{"runId", run}})["steps"][1]["status"] != "running" &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return run;
  }
  // Answer of the long command that keeps the session busy. Tests collect it last, once they have
  // driven the exit, because get() waits until that command has returned; the result is dropped,
  // as only its end matters.
  std::future<Result<RemoteExecOutput>> busy_;

  // Every "deploy:run:output" text of one run, joined.
  std::string live_output(const std::string& run_id) {
    // Runs share one event name, so the runId in the payload tells them apart. The texts are
    // joined with nothing between them: "ab" and "c\n" give "abc\n", which lets a test compare
    // lengths or find a word that was split over two events.
    std::string out;
    for (const auto& event : core_->events().named("deploy:run:output")) {
      const json payload = json::parse(event.payload);
      if (payload["runId"] == run_id) out += payload["text"].get<std::string>();
    }
    return out;
  }
  // Once a cancelled step's host answers, none of its processes runs on and its marker
  // under `dir` was never written.
  void expect_nothing_of_the_step_left(const std::string& why, const std::string& tag, const fs::path& dir) {
    // The run can be recorded as cancelled a moment before the host has ended the processes, hence
    // the polling. They are looked up by the tag that the step's script exported.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!testing_support::live_step_processes(tag).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(testing_support::live_step_processes(tag).empty())
        << why << ": the step's processes run on on the host: " << sh("ps -e -o pid,sid,pgid,stat,args");
    // Checked after the wait for the processes, because a marker looked for earlier could still be
    // written afterwards and go unseen.
    EXPECT_FALSE(fs::exists(dir / "BUILT")) << why << ": the step went on to write its marker";
  }

  // Each stubborn step as a remote step, cancelled once it runs: nothing of it is left on
  // the host (the watcher ends it itself instead of relying on the server) and its marker
  // is never written. `set_tag` is the login shell's way to set a variable, before its value.
  void cancel_leaves_no_step_process(const std::string& set_tag) {
    const fs::path local = make_repo("cancel-rows", "x");
    const fs::path rows = base_ / "cancel-rows";
    // The list of cases is built twice: here for its length alone, and in the loop with the row's
    // own folder, so that two rows do not meet each other's STARTED, BUILT or TEXT files.
    for (std::size_t index = 0; index < testing_support::stubborn_step_cases(rows).size(); ++index) {
      const fs::path dir = rows / std::to_string(index);
      fs::create_directories(dir);
      // The remote step runs as the login user and has to write into the row's folder. Each pass
      // makes a new folder, so the ownership is set again each time, before the run starts.
      own_for_login_user(rows);
      const auto row = testing_support::stubborn_step_cases(dir)[index];
      // The process id keeps the tag apart from a test process running at the same time, and the
      // index keeps it apart from earlier rows. In process 4242, row 3 gets "cancel-4242-3".
      const std::string tag = "cancel-" + std::to_string(::getpid()) + "-" + std::to_string(index);
      json remote = profile_input(local.string(), (dir / "site").string(), "rsync");
      remote["name"] = "site " + std::to_string(index);
      // `set_tag` stops right before the value: "export KORVELT_STEP_TAG=" becomes "export
      // KORVELT_STEP_TAG=cancel-4242-3". It stands on a line of its own ahead of the row's
      // command, so the processes that command starts inherit the variable and can be found by it.
      remote["restartCommand"] = set_tag + tag + "\n" + row.command;
      const std::string run = start(create_profile(remote));
      // A cancel that came before the step had begun would show nothing about its processes. A
      // missing STARTED is an EXPECT failure, so the run is still cancelled and the remaining rows
      // still run.
      const bool started = wait_for_file(dir / "STARTED").has_value();
      EXPECT_TRUE(started) << row.why << ": the remote step never started: " << ok("deploy_run_get", {{"runId", run}}).dump(1);
      ok("deploy_run_cancel", {{"runId", run}});
      const json done = wait_run_end(run, std::chrono::seconds(30));
      EXPECT_EQ(done["outcome"], "cancelled") << row.why << done.dump(1);
      expect_nothing_of_the_step_left(row.why, tag, dir);
      // A row with an empty text makes no claim about the TEXT file; for the others its content
      // must match exactly.
      if (!row.text.empty()) {
        EXPECT_EQ(read_file(dir / "TEXT"), row.text) << row.why;
      }
      // Clears away what a failed row left behind, so that it does not run on after the test.
      // After a row that passed, the list is empty.
      for (const pid_t left : testing_support::live_step_processes(tag)) ::kill(left, SIGKILL);
    }
  }

  // A host that misbehaves while a remote step runs: a command on another session answers
  // meanwhile, the cancel ends the run at once, nothing of the step is left once the host
  // answers again, and the host's session runs the next command.
  void cancel_on_a_misbehaving_host() {
    // A second server with its own key and host id gives a session independent of the one under
    // test. An ASSERT here returns from this helper only, so a test should have nothing after the
    // call that relies on it having got through.
    testing_support::TestSshd other;
    ASSERT_TRUE(other.running()) << other.failure();
    ASSERT_TRUE(core_->secrets().set(secret_ref("key:other"), other.client_private_key()));
    const auto answer = core_->connect_with_key(other, "other-host", "other");
    ASSERT_TRUE(answer.ok) << answer.body;
    const fs::path local = make_repo("misbehaving", "x");
    // `stalls` picks the kind of trouble: true pauses the server's connections while the step
    // sleeps, false leaves the server alone and lets the step's endless output fill its channel.
    const struct {
      const char* why;
      const char* step;
      bool stalls;
    } rows[] = {
        {"a host that stops answering during the step", "sleep 30", true},
        {"a step that sends without end", "yes", false},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
      const auto& row = rows[index];
      const fs::path dir = base_ / "misbehaving" / std::to_string(index);
      fs::create_directories(dir);
      own_for_login_user(base_ / "misbehaving");
      const std::string tag = "misbehaving-" + std::to_string(::getpid()) + "-" + std::to_string(index);
      json remote = profile_input(local.string(), (dir / "site").string(), "rsync");
      remote["name"] = "misbehaving " + std::to_string(index);
      // BUILT follows a `;`, so the step's shell would write it even if only `sleep` or `yes` were
      // killed. That it is missing later shows that the shell was ended too.
      remote["restartCommand"] = "export KORVELT_STEP_TAG=" + tag + "\ntouch '" + (dir / "STARTED").string() + "'\n" +
                                 row.step + "; touch '" + (dir / "BUILT").string() + "'";
      const std::string run = start(create_profile(remote));
      ASSERT_TRUE(wait_for_file(dir / "STARTED").has_value()) << row.why << ": the remote step never started";
      // The pause waits for STARTED, since a paused server could not have started the step at all.
      if (row.stalls) sshd_->pause_connections(true);
      const auto elsewhere = core_->ssh().exec_on_host_session("other-host", "echo other", 30000, 100, nullptr);
      EXPECT_TRUE(elsewhere && elsewhere->stdout_bytes == "other\n")
          << row.why << ": the other session did not answer meanwhile";
      ok("deploy_run_cancel", {{"runId", run}});
      const json done = wait_run_end(run, std::chrono::seconds(30));
      // The connections resume only after the run has ended, so the cancel is shown to need no
      // answer from the stalled host. They must resume before the next checks, which need the host
      // to end the step and to run another command.
      if (row.stalls) sshd_->pause_connections(false);
      EXPECT_EQ(done["outcome"], "cancelled") << row.why << done.dump(1);
      expect_nothing_of_the_step_left(row.why, tag, dir);
      // The output must be exactly "next\n", so neither a closed session nor bytes left over from
      // the cancelled step would pass.
      const auto next = core_->ssh().exec_on_host_session(host_id_, "echo next", 30000, 100, nullptr);
      EXPECT_TRUE(next && next->stdout_bytes == "next\n")
          << row.why << ": the host's session did not run the next command: " << (next ? "" : next.error().message);
      for (const pid_t left : testing_support::live_step_processes(tag)) ::kill(left, SIGKILL);
    }
  }
};

// Three runs of one profile: the first commit, the second, then a rollback. Each one has to change
// the site folder and also record the revision it left live, since a correct folder with a wrong
// record would mislead the next rollback.
TEST_F(DeployRunTest, APushDeploysThroughTheInstalledHookAndRollsBack) {
  connect();
  const fs::path local = make_repo("app", "first");
  const std::string first = trim(sh("git -C '" + local.string() + "' rev-parse HEAD"));
  // The space in the name puts a path that needs quoting into the push address, the hook's install
  // path and the commands run on the host.
  const fs::path bare = base_ / "repo with space.git";
  sh("git init -q --bare '" + bare.string() + "'");
  // The test's own account makes the repository, but the push logs in as the login user, who must
  // be able to write to it and to its hooks folder.
  own_for_login_user(bare);
  const fs::path site = base_ / "site";
  json input = profile_input(local.string(), site.string(), "git_push");
  input["bareRepoUrl"] = "ssh://" + sshd_->user() + "@127.0.0.1:" + std::to_string(sshd_->port()) + bare.string();
  input["hookInstallPath"] = (bare / "hooks" / "post-receive").string();
  // The build prints a line that looks like a secret and also keeps it in a file. BUILT must hold
  // it unchanged on the host, while the exported audit further down must not contain its value.
  input["remoteBuildCommand"] = "echo API_TOKEN=hunter2 > BUILT && cat BUILT";
  const std::string profile = create_profile(input);

  const std::string run1 = start(profile);
  const json done1 = wait_run_end(run1);
  ASSERT_EQ(done1["outcome"], "success") << done1.dump(1);
  EXPECT_EQ(done1["liveRevisionAfter"], first);
  EXPECT_EQ(read_file(site / "index.html"), "first");
  EXPECT_EQ(read_file(site / "BUILT"), "API_TOKEN=hunter2\n");
  // git runs a hook only if it is executable, so the installed file's mode matters as much as its
  // text.
  EXPECT_EQ(fs::status(bare / "hooks" / "post-receive").permissions() & fs::perms::all,
            fs::perms(0755));
  // The hook's text went into the file; installing it ran none of it.
  EXPECT_NE(read_file(bare / "hooks" / "post-receive").find("checkout -f"), std::string::npos);

  const std::string second = commit(local, "second");
  const json done2 = wait_run_end(start(profile));
  ASSERT_EQ(done2["outcome"], "success") << done2.dump(1);
  EXPECT_EQ(read_file(site / "index.html"), "second");
  EXPECT_EQ(done2["liveRevisionAfter"], second);

  // `beforeRunId` names the run to go back behind. Given the second run, the preview must lead to
  // the one before it: the first commit as revision and run1 as the run being restored.
  const json preview = ok("deploy_rollback_preview", {{"args", {{"profileId", profile}, {"beforeRunId", done2["id"]}}}});
  EXPECT_EQ(preview["previousLiveRevision"], first);
  EXPECT_EQ(preview["plan"]["rollbackOfRunId"], run1);
  const json rollback = ok("deploy_rollback_start", {{"args", {{"profileId", profile}, {"beforeRunId", done2["id"]}}}});
  EXPECT_EQ(rollback["kind"], "rollback");
  const json rolled = wait_run_end(rollback["id"]);
  ASSERT_EQ(rolled["outcome"], "success") << rolled.dump(1);
  EXPECT_EQ(rolled["liveRevisionAfter"], first);
  EXPECT_EQ(read_file(site / "index.html"), "first");

  const std::string audit = ok("deploy_audit_export", {{"args", {{"profileId", profile}}}});
  // The rollback is stored as a run of its own, so two deploys and one rollback make three.
  EXPECT_TRUE(audit.starts_with("# Deploy history \u2014 site\n\n3 run(s). Newest first.")) << audit;
  EXPECT_NE(audit.find("- **Kind:** rollback"), std::string::npos);
  EXPECT_EQ(audit.find("hunter2"), std::string::npos) << "the audit must carry no secret";

  // The work tree has no repository of its own: the revision is the one the hook deployed.
  const json status = ok("deploy_status", {{"id", profile}});
  EXPECT_EQ(status["local"]["branch"], "main");
  EXPECT_EQ(status["remote"]["source"], "probe") << status.dump(1);
  EXPECT_EQ(status["remote"]["revision"], first);
}

// The commit does reach the bare repository here; it is the build inside the hook that ends with
// 7. The push step has to fail for that, and the steps behind it must not run.
TEST_F(DeployRunTest, APushWhoseHookFailsItsBuildFailsAndNothingIsRecordedLive) {
  connect();
  const fs::path local = make_repo("broken", "v1");
  const fs::path bare = base_ / "broken.git";
  sh("git init -q --bare '" + bare.string() + "'");
  own_for_login_user(bare);
  const fs::path site = base_ / "broken-site";
  json input = profile_input(local.string(), site.string(), "git_push");
  input["bareRepoUrl"] = "ssh://" + sshd_->user() + "@127.0.0.1:" + std::to_string(sshd_->port()) + bare.string();
  input["hookInstallPath"] = (bare / "hooks" / "post-receive").string();
  input["remoteBuildCommand"] = "echo building; exit 7";
  input["restartCommand"] = "touch '" + (site / "RESTARTED").string() + "'";
  const std::string profile = create_profile(input);

  const json done = wait_run_end(start(profile));
  EXPECT_EQ(done["outcome"], "failed") << done.dump(1);
  // With an install path set, putting the hook in place is step 0 and the push is step 1. In the
  // time-out test, which sets no such path, the push is step 0.
  const json& push = done["steps"][1];
  EXPECT_EQ(push["status"], "failed");
  EXPECT_NE(push["errorMessage"].get<std::string>().find("post-receive hook stopped"), std::string::npos) << push.dump(1);
  // git passes a hook's output on to the pushing side's stderr and puts "remote: " in front of
  // each line, hence a search and not an exact comparison.
  EXPECT_NE(push["stderr"].get<std::string>().find("building"), std::string::npos) << push.dump(1);
  EXPECT_TRUE(done["liveRevisionAfter"].is_null());
  EXPECT_FALSE(fs::exists(site / "RESTARTED")) << "the restart never runs after a failed build";
  EXPECT_TRUE(ok("deploy_profiles_get", {{"id", profile}})["lastRemoteRevision"].is_null());
  // The host is connected, so a missing connection is not the reason: a commit whose build failed
  // must not be reported as the live revision.
  EXPECT_EQ(ok("deploy_status", {{"id", profile}})["remote"]["source"], "unavailable");
}

// The first half cancels a build on this machine, the second a restart command on the host. In
// both, the record and the processes are checked, since a run marked cancelled could still leave
// its command at work.
TEST_F(DeployRunTest, CancelStopsTheRunningLocalOrRemoteStepAndTheRunEndsCancelled) {
  connect();
  const fs::path local = make_repo("cancel", "x");
  const fs::path marker = base_ / "cancel-marker";
  fs::create_directories(local / "dist");
  write_file(local / "dist" / "a", "a");
  json build = profile_input(local.string(), (base_ / "never").string(), "rsync");
  build["buildLocal"] = true;
  // The `;` makes the shell go on to the marker if only the sleep is killed, so the missing marker
  // shows that the shell was stopped as well.
  build["buildCommand"] = "sleep 30; touch '" + marker.string() + "'";
  const std::string local_run = start(create_profile(build));
  wait_step_running(local_run);
  ok("deploy_run_cancel", {{"runId", local_run}});
  // Ten seconds is less than the build's 30-second sleep, so an end within the limit comes from
  // the cancel and not from the command finishing.
  const json local_done = wait_run_end(local_run, std::chrono::seconds(10));
  EXPECT_EQ(local_done["outcome"], "cancelled") << local_done.dump(1);
  EXPECT_EQ(local_done["steps"][0]["status"], "cancelled");
  EXPECT_EQ(local_done["steps"][0]["errorMessage"], "Cancelled by user.");
  // A step that was never reached keeps "pending"; only the one that was running becomes
  // "cancelled".
  EXPECT_EQ(local_done["steps"][1]["status"], "pending");

  EXPECT_FALSE(fs::exists(marker)) << "the local build was stopped, not left to finish";

  const fs::path started = base_ / "cancel-started";
  const fs::path built = base_ / "BUILT";
  json remote = profile_input(local.string(), (base_ / "cancel-site").string(), "rsync");
  // The wrapped command writes its session id to `started`. The file thus serves twice: its
  // appearance says that the step runs, and its content is the session looked up on the host
  // afterwards.
  remote["restartCommand"] = recording_session(started, "echo started; sleep 20; touch '" + built.string() + "'");
  const std::string remote_run = start(create_profile(remote));
  const auto session = wait_for_file(started);
  ASSERT_TRUE(session) << "the remote step never started";
  ok("deploy_run_cancel", {{"runId", remote_run}});
  // The two seconds for the host's processes count from the cancel and not from the recorded end,
  // so time spent on recording the run does not lengthen them. The step's own sleep would last 20
  // seconds.
  const auto cancelled_at = std::chrono::steady_clock::now();
  const json remote_done = wait_run_end(remote_run, std::chrono::seconds(10));
  EXPECT_EQ(remote_done["outcome"], "cancelled") << remote_done.dump(1);
  EXPECT_EQ(remote_done["steps"][0]["status"], "success");
  EXPECT_EQ(remote_done["steps"][1]["status"], "cancelled");
  EXPECT_TRUE(wait_session_gone(*session, cancelled_at + std::chrono::seconds(2)))
      << "the step's processes run on on the host: " << sh("ps -o pid,stat,args -s " + trim(*session));
  EXPECT_FALSE(fs::exists(built)) << "nothing is left to write the marker";
}

TEST_F(DeployRunTest, CancelLeavesNoProcessOfARemoteStepOnTheHost) {
  connect();
  // This login shell takes the Bourne form of setting a variable; the tcsh host passes its own
  // form instead.
  cancel_leaves_no_step_process("export KORVELT_STEP_TAG=");
}

TEST_F(DeployRunTest, CancelOnAMisbehavingHostEndsTheRunAndLeavesNothingOfTheStep) {
  connect();
  cancel_on_a_misbehaving_host();
}

// A server that leaves a closed channel's processes alone: the watcher alone ends them.
class DeployDropbearTest : public DeployRunTest {
 protected:
  // The body runs after the base constructor and before gtest calls SetUp, so the server is
  // already exchanged when the set-up and connect() use it.
  DeployDropbearTest() { sshd_ = std::make_unique<testing_support::TestDropbear>(); }
};

TEST_F(DeployDropbearTest, CancelLeavesNoProcessOfARemoteStepOnTheHost) {
  connect();
  cancel_leaves_no_step_process("export KORVELT_STEP_TAG=");
}

// A host whose login shell is tcsh: the same sshd, logged in to as the account that
// scripts/setup.sh --test gives that shell.
class DeployTcshHostTest : public DeployRunTest {
 protected:
  static constexpr const char* kTcshUser = "korvelt-sshtest-csh";

  DeployTcshHostTest() {
    testing_support::SshdOptions options;
    options.login_user = kTcshUser;
    sshd_ = std::make_unique<testing_support::TestSshd>(options);
  }

  void SetUp() override {
    // Comes before the base SetUp, so a machine without the account hears about the account and
    // not about a failed login later.
    KORVELT_REQUIRE_PEER(::getpwnam(kTcshUser) != nullptr, "the tcsh login account " << kTcshUser);
    DeployRunTest::SetUp();
  }
};

TEST_F(DeployTcshHostTest, RemoteStepsRunAndCancelEndsThem) {
  connect();
  const fs::path local = make_repo("tcsh", "x");
  const fs::path site = base_ / "tcsh-site";
  json input = profile_input(local.string(), site.string(), "rsync");
  // `$SHELL` is expanded on the host, so RAN shows which shell the step's account really logs in
  // with. Without this check, the cancel cases after it could pass on an ordinary shell and say
  // nothing about tcsh.
  input["restartCommand"] = "echo \"$SHELL\" > '" + (site / "RAN").string() + "'\nexit 0";
  const json done = wait_run_end(start(create_profile(input)));
  EXPECT_EQ(done["outcome"], "success") << done.dump(1);
  EXPECT_EQ(read_file(site / "RAN"), "/usr/bin/tcsh\n");

  // tcsh has no `export`: it sets a variable with `setenv NAME value`, so this prefix ends in a
  // space where the other one ends in an equals sign.
  cancel_leaves_no_step_process("setenv KORVELT_STEP_TAG ");
}

// Needs no connect(), because the step that gets interrupted is the build on this machine, step 0.
TEST_F(DeployRunTest, ALocalStepStoppedByTheExitIsRecordedAsInterrupted) {
  const fs::path local = make_repo("exit", "x");
  json input = profile_input(local.string(), (base_ / "never").string(), "rsync");
  input["buildLocal"] = true;
  input["buildCommand"] = "sleep 30";
  const std::string run = start(create_profile(input));
  wait_step_running(run);
  // The record is read right after this call, without polling: the interruption has to be stored
  // by the time shutdown_deploy returns.
  shutdown_deploy(core_->app());
  auto stored = get_deploy_run(core_->state().pool, run);
  ASSERT_TRUE(stored);
  // An exit is stored as a failure with its own message, whereas a cancel asked for by the user
  // ends as "cancelled".
  EXPECT_EQ(stored->outcome, DeployRunOutcome::kFailed);
  EXPECT_EQ(stored->steps[0].error_message, "The run was interrupted before it finished.");
}

TEST_F(DeployRunTest, ARemoteStepRunningAtTheExitIsRecordedAsInterrupted) {
  connect();
  const fs::path local = make_repo("remote-exit", "x");
  const fs::path started = base_ / "remote-exit-started";
  json input = profile_input(local.string(), (base_ / "remote-exit-site").string(), "rsync");
  input["restartCommand"] = recording_session(started, "sleep 20");
  const std::string run = start(create_profile(input));
  const auto session = wait_for_file(started);
  ASSERT_TRUE(session) << "the remote step never started";
  handle_exit(core_->app());
  // The ten seconds are shorter than the step's 20-second sleep, so the session must have been
  // ended by the exit. It is checked apart from the record, because a step marked as interrupted
  // could still have processes on the host.
  EXPECT_TRUE(wait_session_gone(*session, std::chrono::steady_clock::now() + std::chrono::seconds(10)))
      << "the step's processes run on on the host: " << sh("ps -o pid,stat,args -s " + trim(*session));
  auto stored = get_deploy_run(core_->state().pool, run);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->outcome, DeployRunOutcome::kFailed);
  EXPECT_EQ(stored->steps[1].status, DeployStepStatus::kFailed);
  EXPECT_EQ(stored->steps[1].error_message, "The run was interrupted before it finished.");
}

// A session that does not answer the remote step (here it is busy with a long command of
// another caller; a stalled server does the same): the exit records the step as
// interrupted without waiting for the session, so neither the sessions' deadline nor the
// executable's backstop can come before the record.
TEST_F(DeployRunTest, ARemoteStepTheSessionDoesNotAnswerIsRecordedAtTheExitWithoutWaiting) {
  const std::string run = remote_step_on_busy_session("busy-exit");
  // Runs on another thread so that a shutdown which waits for the session shows up as a missed
  // limit and does not hang the test here. The limit of 30 seconds is well short of the busy
  // command's 90.
  auto stopped = std::async(std::launch::async, [&] { shutdown_deploy(core_->app()); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the exit waited for the session's answer to the remote step";
  auto stored = get_deploy_run(core_->state().pool, run);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->steps[1].status, DeployStepStatus::kFailed);
  EXPECT_EQ(stored->steps[1].error_message, "The run was interrupted before it finished.");
  // The whole exit comes before the two futures are collected, since get() on the busy one waits
  // for a command that would otherwise sleep on.
  handle_exit(core_->app());
  stopped.get();
  (void)busy_.get();
}

// The window closes while a remote step waits on a session that does not answer, and the
// backstop's deadline has already passed: its end still comes only once the step is
// recorded as interrupted.
TEST_F(DeployRunTest, TheExitBackstopEndsTheProcessOnlyAfterARunningRemoteStepIsRecorded) {
  const std::string run = remote_step_on_busy_session("backstop-exit");
  // Holds the step as it was stored at the very moment the backstop struck. Read only after the
  // exit, the record could have been written later and the wrong order would go unnoticed. It
  // stays empty if the callback never ran.
  std::optional<DeployStepResult> at_end;
  // Set after at_end has been written, so whoever sees true here also sees the finished value,
  // even if the callback runs on another thread.
  std::atomic<bool> ended{false};
  {
    const auto now = shell::ExitBackstop::Clock::now();
    // The first time is the deadline, already reached when the exit begins. The callback notes the
    // stored step where a real one would end the process, which lets the test go on and look at
    // it.
    shell::ExitBackstop backstop(now, now + std::chrono::seconds(60), [&] {
      if (auto stored = get_deploy_run(core_->state().pool, run)) at_end = stored->steps[1];
      ended = true;
    });
    shell::run_exit(core_->app(), backstop);
    // A normal end that came first would disarm it; here the backstop is the end.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended.load() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    backstop.disarm();
  }
  ASSERT_TRUE(at_end) << "the backstop did not end the exit";
  EXPECT_EQ(at_end->status, DeployStepStatus::kFailed);
  EXPECT_EQ(at_end->error_message, "The run was interrupted before it finished.");
  (void)busy_.get();
}

// An environment variable set for one scope, then put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, because the pointer from getenv may not survive the
    // change.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    // An unset variable and an empty one are kept apart: without an old value the variable is
    // removed, with an empty one it is set to empty again.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(DeployRunTest, AnUploadWaitingOnAStalledServerAtTheExitIsRecordedAsInterrupted) {
  connect();
  const fs::path local = make_repo("stalled-upload", "x");
  const std::string profile = create_profile(profile_input(local.string(), (base_ / "stalled").string(), "sftp"));
  // Stalled before the run starts: a file this small is otherwise uploaded before the pause lands.
  sshd_->pause_connections(true);
  const std::string run = start(profile);
  wait_step_running(run);
  handle_exit(core_->app());
  // Resumed only once the exit is through, so the upload could not have finished or failed by an
  // answer from the server before the record was made.
  sshd_->pause_connections(false);
  auto stored = get_deploy_run(core_->state().pool, run);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->outcome, DeployRunOutcome::kFailed);
  EXPECT_EQ(stored->steps[0].error_message, "The run was interrupted before it finished.");
}

TEST_F(DeployRunTest, APushAndAnRsyncLogInWithTheUsersOwnSshCommandInBatchMode) {
  // The ssh on PATH knows no key and no host key: only the user's own command names them.
  ::setenv("PATH", old_path_.c_str(), 1);
  // Names the key and a known-hosts file of its own, whose space tests the quoting. `accept-new`
  // stores an unknown host's key without asking, so the first connection works even where no
  // question can be answered.
  const std::string own = "ssh -i '" + (sshd_->dir() / "client_key").string() +
                          "' -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile='" +
                          (base_ / "known hosts").string() + "' -o LogLevel=ERROR";
  const fs::path local = make_repo("own-ssh", "mine");
  // The single quotes inside `own` stand within double quotes here, so this shell hands them on to
  // git's configuration, where they are still needed when git runs the command.
  sh("git -C '" + local.string() + "' config core.sshCommand \"" + own + "\"");
  const fs::path bare = base_ / "own.git";
  sh("git init -q --bare '" + bare.string() + "'");
  own_for_login_user(bare);
  json push = profile_input(local.string(), (base_ / "own-site").string(), "git_push");
  push["bareRepoUrl"] = "ssh://" + sshd_->user() + "@127.0.0.1:" + std::to_string(sshd_->port()) + bare.string();
  const json pushed = wait_run_end(start(create_profile(push)));
  EXPECT_EQ(pushed["outcome"], "success") << pushed.dump(1);
  // Compares the two heads, so that "success" stands for a commit that really arrived.
  EXPECT_EQ(trim(sh("git --git-dir='" + bare.string() + "' rev-parse main")),
            trim(sh("git -C '" + local.string() + "' rev-parse HEAD")));

  // rsync does not read git's configuration and takes its ssh command from RSYNC_RSH. The object
  // needs a name: an unnamed temporary would put the variable back at the end of this line.
  const ScopedVariable rsync_shell("RSYNC_RSH", own);
  const fs::path site = base_ / "own-rsync-site";
  json input = profile_input(local.string(), site.string(), "rsync");
  const json synced = wait_run_end(start(create_profile(input)));
  EXPECT_EQ(synced["outcome"], "success") << synced.dump(1);
  EXPECT_EQ(read_file(site / "index.html"), "mine");
}

// The system ssh under rsync does not know the host the program's own terminal trusts:
// the step says so and how to mend it, instead of a failure without a message.
TEST_F(DeployRunTest, AnRsyncWhoseSshDoesNotKnowTheHostSaysHowToTrustIt) {
  // The file exists but lists no host. Together with strict checking and no global file, ssh then
  // refuses the host outright, neither asking nor adding its key.
  const fs::path known = base_ / "empty known_hosts";
  write_file(known, "");
  const ScopedVariable rsync_shell("RSYNC_RSH", "/usr/bin/ssh -i '" + (sshd_->dir() / "client_key").string() +
                                                    "' -o StrictHostKeyChecking=yes -o UserKnownHostsFile='" +
                                                    known.string() + "' -o GlobalKnownHostsFile=/dev/null");
  const fs::path local = make_repo("unknown-host", "x");
  const json done =
      wait_run_end(start(create_profile(profile_input(local.string(), (base_ / "unknown-site").string(), "rsync"))));
  EXPECT_EQ(done["outcome"], "failed") << done.dump(1);
  const json& sync = done["steps"][0];
  EXPECT_EQ(sync["status"], "failed") << done.dump(1);
  // Which of its two codes rsync ends with depends on whether its ssh has ended first.
  EXPECT_TRUE(sync["exitCode"] == 255 || sync["exitCode"] == 12) << sync["exitCode"];
  EXPECT_NE(sync["stderr"].get<std::string>().find("Host key verification failed."), std::string::npos);
  EXPECT_EQ(sync["errorMessage"],
            "rsync's ssh does not know this host. Add the host's key to ~/.ssh/known_hosts (connect once with ssh and "
            "confirm it), or set RSYNC_RSH to an ssh command that knows it.");
  // ssh gives up before it runs anything on the host, so not even the empty destination folder may
  // appear.
  EXPECT_FALSE(fs::exists(base_ / "unknown-site"));
}

TEST_F(DeployRunTest, GitAndTheSshItRunsNeverAsk) {
  const fs::path local = make_repo("batch", "x");
  const fs::path seen = base_ / "git-env";
  // The fake git is called as `git -C <folder> push ...`, so its third argument tells the push
  // from other calls. It notes the two variables for the push alone and answers each call with
  // success, so nothing goes out to the network.
  fake_program("git", "[ \"$3\" = push ] && echo \"$GIT_SSH_COMMAND|$GIT_TERMINAL_PROMPT\" > '" + seen.string() +
                          "'; exit 0");
  json input = profile_input(local.string(), "/srv/app", "git_push");
  input["bareRepoUrl"] = "ssh://example.invalid/srv/app.git";
  const json done = wait_run_end(start(create_profile(input)));
  EXPECT_EQ(done["outcome"], "success") << done.dump(1);
  // Both are needed: BatchMode keeps ssh from asking for a password or a host key, and
  // GIT_TERMINAL_PROMPT=0 keeps git itself from asking for credentials.
  EXPECT_EQ(read_file(seen), "ssh -o BatchMode=yes|0\n");
}

TEST_F(DeployRunTest, ASyncOfALocalBuildNamesTheFolderItSends) {
  const fs::path local = make_repo("named", "x");
  json input = profile_input(local.string(), (base_ / "named-site").string(), "rsync");
  input["buildLocal"] = true;
  input["buildCommand"] = "mkdir -p dist && echo built > dist/index.html";
  const std::string profile = create_profile(input);
  const json plan = ok("deploy_plan_build", {{"args", {{"profileId", profile}}}});
  // The plan is made before the build has run, so it can only list the folders that may come out
  // of it, in braces. The command recorded by the run must name the one that was found, here dist.
  const std::string planned = plan["steps"][1]["command"];
  EXPECT_NE(planned.find("/{dist,build,out,public}/"), std::string::npos) << planned;

  const json done = wait_run_end(start(profile));
  ASSERT_EQ(done["outcome"], "success") << done.dump(1);
  EXPECT_EQ(read_file(base_ / "named-site" / "index.html"), "built\n");
  const std::string ran = done["steps"][1]["command"];
  EXPECT_NE(ran.find(local.string() + "/dist/"), std::string::npos) << ran;
  const std::string audit = ok("deploy_audit_export", {{"args", {{"profileId", profile}}}});
  EXPECT_NE(audit.find(local.string() + "/dist/"), std::string::npos) << audit;
  // The pattern contains the word "secrets" but is no secret itself. The redaction of the audit
  // must leave it readable, or the history would not show what was held back.
  EXPECT_NE(audit.find("'--exclude=secrets/**'"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("--exclude=[REDACTED]"), std::string::npos) << audit;
}

TEST_F(DeployRunTest, RsyncAndSftpSyncTheFolderAndRemoteOutputStreamsRedacted) {
  connect();
  const fs::path local = make_repo("web", "<html>");
  write_file(local / ".env", "SECRET=1");
  const fs::path rsync_site = base_ / "rsync site";
  json rsync_input = profile_input(local.string(), rsync_site.string(), "rsync");
  // Only the .git folder is named, and .env is still expected to stay behind: it must not reach
  // the host even when the profile's patterns say nothing about it.
  rsync_input["excludePatterns"] = json::array({".git/"});
  rsync_input["restartCommand"] = "echo 'DB_PASSWORD=s3cr3t'; echo partial-line-without-end";
  const std::string rsync_profile = create_profile(rsync_input);
  const std::string rsync_run = start(rsync_profile);
  const json rsync_done = wait_run_end(rsync_run);
  ASSERT_EQ(rsync_done["outcome"], "success") << rsync_done.dump(1);
  EXPECT_EQ(read_file(rsync_site / "index.html"), "<html>");
  EXPECT_FALSE(fs::exists(rsync_site / ".env"));
  EXPECT_FALSE(fs::exists(rsync_site / ".git"));
  // The value is looked for in the live events as well as in the stored step, as hiding it in one
  // of them would still show it in the other.
  const std::string live = live_output(rsync_run);
  EXPECT_NE(live.find("DB_PASSWORD=[REDACTED]"), std::string::npos) << live;
  EXPECT_NE(live.find("partial-line-without-end"), std::string::npos) << live;
  EXPECT_EQ(live.find("s3cr3t"), std::string::npos) << live;
  EXPECT_EQ(rsync_done["steps"][1]["stdout"], "DB_PASSWORD=[REDACTED]\npartial-line-without-end\n");

  const fs::path sftp_site = base_ / "sftp-site";
  json sftp_input = profile_input(local.string(), sftp_site.string(), "sftp");
  // The same folder and pattern go through the other transfer, and the host has to end up with the
  // same files, although no rsync interprets the pattern here.
  sftp_input["excludePatterns"] = json::array({".git/"});
  const std::string sftp_profile = create_profile(sftp_input);
  const json sftp_done = wait_run_end(start(sftp_profile));
  ASSERT_EQ(sftp_done["outcome"], "success") << sftp_done.dump(1);
  EXPECT_EQ(read_file(sftp_site / "index.html"), "<html>");
  EXPECT_FALSE(fs::exists(sftp_site / ".env"));
  EXPECT_FALSE(fs::exists(sftp_site / ".git")) << "a folder pattern keeps the whole folder off the server";
  EXPECT_TRUE(sftp_done["steps"][0]["stdout"].get<std::string>().starts_with("Uploaded ")) << sftp_done.dump(1);
}

TEST_F(DeployRunTest, BothTransfersKeepGitHomeByDefaultAndAnchorALeadingSlashAtTheRoot) {
  connect();
  const fs::path local = make_repo("skips", "<p>");
  write_file(local / "build" / "top.js", "top");
  write_file(local / "sub" / "build" / "nested.js", "nested");
  for (const std::string strategy : {"rsync", "sftp"}) {
    const fs::path plain = base_ / (strategy + "-defaults");
    const json first = wait_run_end(start(create_profile(profile_input(local.string(), plain.string(), strategy))));
    ASSERT_EQ(first["outcome"], "success") << strategy << first.dump(1);
    EXPECT_EQ(read_file(plain / "index.html"), "<p>") << strategy;
    EXPECT_FALSE(fs::exists(plain / ".git")) << strategy << ": the default skip list keeps the history home";
    EXPECT_EQ(read_file(plain / "build" / "top.js"), "top") << strategy;

    const fs::path anchored = base_ / (strategy + "-anchored");
    json input = profile_input(local.string(), anchored.string(), strategy);
    // The leading slash ties the pattern to the root of the synced folder: build/top.js stays home
    // while sub/build/nested.js is sent. Without the slash, rsync would match a build folder at
    // any depth.
    input["excludePatterns"] = json::array({"/build/"});
    const json second = wait_run_end(start(create_profile(input)));
    ASSERT_EQ(second["outcome"], "success") << strategy << second.dump(1);
    EXPECT_FALSE(fs::exists(anchored / "build")) << strategy;
    EXPECT_EQ(read_file(anchored / "sub" / "build" / "nested.js"), "nested") << strategy << ": only the top folder";
  }
}

TEST_F(DeployRunTest, CancelAndTimeOutKillTheChildAndOneRunPerProfile) {
  auto limits = std::make_shared<DeployLimits>();
  limits->git_push = std::chrono::milliseconds(300);
  // Registered before the first run starts. Only the limit for git push is shortened, so the
  // hanging rsync below is still running when the cancel comes and does not time out first.
  core_->app().registry().put(limits);
  const fs::path local = make_repo("slow", "x");
  // `exec` puts the sleep in the place of the shell, so the child that the run started is the
  // sleeping process itself.
  fake_program("rsync", "echo starting; exec sleep 30");
  // Hangs each call that begins with -C, which includes the push, and hands the others to the real
  // git. It is put in place after make_repo, so the repository is made before any git hangs.
  fake_program("git", "case \"$1\" in -C) exec sleep 30;; *) exec /usr/bin/git \"$@\";; esac");
  const std::string rsync_profile = create_profile(profile_input(local.string(), (base_ / "r").string(), "rsync"));
  const std::string run = start(rsync_profile);
  wait_step_running(run);
  // Uses call and not ok, because this start has to be refused: while a profile has an unfinished
  // run, a second one gets CONFLICT.
  const json second = call("deploy_run_start", {{"args", {{"profileId", rsync_profile}}}});
  EXPECT_FALSE(last_ok_);
  EXPECT_EQ(second["code"], "CONFLICT");
  ok("deploy_run_cancel", {{"runId", run}});
  const json cancelled = wait_run_end(run, std::chrono::seconds(10));
  EXPECT_EQ(cancelled["outcome"], "cancelled");
  EXPECT_EQ(cancelled["steps"][0]["status"], "cancelled");
  // The comparison is exact, and a stopped transfer words this differently from a stopped build
  // step, whose message is "Cancelled by user."
  EXPECT_EQ(cancelled["steps"][0]["errorMessage"], "cancelled by user");

  json push = profile_input(local.string(), "/srv/app", "git_push");
  push["bareRepoUrl"] = "/srv/none.git";
  const json timed_out = wait_run_end(start(create_profile(push)), std::chrono::seconds(10));
  // Running into the limit counts as a failure, not as a cancel, and the message has to name the
  // step that took too long.
  EXPECT_EQ(timed_out["outcome"], "failed");
  EXPECT_EQ(timed_out["steps"][0]["errorMessage"], "git push timed out");
}

// The assistant's deploy context runs git: a git that hangs holds the git lane, never the
// one the profile list answers in.
TEST_F(DeployRunTest, AHungGitOfTheDeployContextLeavesTheProfileListAnswering) {
  const fs::path local = make_repo("context", "x");
  const std::string profile = create_profile(profile_input(local.string(), (base_ / "c").string(), "rsync"));
  const fs::path held = base_ / "git-held";
  const fs::path release = base_ / "git-release";
  fs::create_directories(held);
  // Each fake git leaves a file named after its own process id, waits for the release file and
  // then becomes the real git. The number of files in `held` is thus the number of git processes
  // that have started to hang. `$$` stands outside the single quotes so that the shell expands it.
  fake_program("git", "touch '" + held.string() + "/'$$; while [ ! -e '" + release.string() +
                          "' ]; do sleep 0.05; done; exec /usr/bin/git \"$@\"");
  // More previews than a lane has threads, so every thread of the lane they run in waits.
  std::vector<std::future<testing_support::Answer>> previews;
  for (int i = 0; i < 16; ++i) {
    previews.push_back(core_->start_call("deploy_context_preview", json{{"profileId", profile}}.dump()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The list may only be asked for once eight gits hang; asked earlier, it could be answered
  // before the lane was full and the test would show nothing. The other previews are still queued
  // then, so waiting for all 16 could run into the deadline.
  while (std::distance(fs::directory_iterator(held), fs::directory_iterator()) < 8 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto list = core_->start_call("deploy_profiles_list", "{}");
  const bool answered = list.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Comes before the checks, and after `answered` was taken, so that the previews and the list can
  // finish and the get() calls below return even when the list was held up.
  write_file(release, "");
  EXPECT_TRUE(answered) << "the profile list waited behind the hung git of the deploy context";
  EXPECT_TRUE(list.get().ok);
  for (auto& preview : previews) EXPECT_TRUE(preview.get().ok);
}

TEST_F(DeployRunTest, ALocalFloodIsCappedAndStreamedAndAFailedStepEndsTheRun) {
  const fs::path local = make_repo("flood", "x");
  fs::create_directories(local / "dist");
  write_file(local / "dist" / "a", "a");
  json input = profile_input(local.string(), (base_ / "never").string(), "rsync");
  input["buildLocal"] = true;
  // Writes 300000 bytes to stdout without a line break, more than a step keeps, then one short
  // line to stderr, and ends with 3. That tells the cap, the separate stderr and the exit code
  // apart in one step.
  input["buildCommand"] = "head -c 300000 /dev/zero | tr '\\0' 'a'; echo; pwd >&2; exit 3";
  const std::string run = start(create_profile(input));
  const json done = wait_run_end(run);
  EXPECT_EQ(done["outcome"], "failed");
  const json& step = done["steps"][0];
  EXPECT_EQ(step["exitCode"], 3);
  EXPECT_TRUE(step["truncated"]);
  // The cap is 262144 bytes, so 37856 of the 300000 letters are dropped. The text is cut at
  // exactly that size, with no note added to it; `truncated` tells of the cut.
  EXPECT_EQ(step["stdout"].get<std::string>().size(), 262144u);
  EXPECT_EQ(step["stderr"], fs::canonical(local).string() + "\n");
  EXPECT_EQ(done["steps"][1]["status"], "pending");
  // The live output stops at the same cap while stderr still comes through whole. For a folder
  // /tmp/x/flood of 12 characters that makes 262144 + 12 + 1 for its line break, 262157 in all.
  // The line break that `echo` sends to stdout falls behind the cap and is not counted.
  EXPECT_EQ(live_output(run).size(), 262144u + fs::canonical(local).string().size() + 1);
}

TEST_F(DeployRunTest, ALineBeforeASilentPhaseReachesTheLiveOutputWhileTheStepStillRuns) {
  connect();
  const fs::path local = make_repo("quiet", "x");
  // A line soon after a forwarded one, then silence until the test has seen it.
  const auto quiet_step = [](const fs::path& go) {
    // "Building" follows "b" after 0.05 seconds, and nothing comes after it. Forwarding that acted
    // only when more output arrived would hold it until the step's end. The exit code 9 shows
    // later that the step left the loop by itself and was not stopped.
    return "echo a; sleep 0.3; echo b; sleep 0.05; echo Building; while [ ! -e '" + go.string() +
           "' ]; do sleep 0.05; done; exit 9";
  };
  const fs::path local_go = base_ / "quiet-local-go";
  json on_this_machine = profile_input(local.string(), (base_ / "never").string(), "rsync");
  on_this_machine["buildLocal"] = true;
  on_this_machine["buildCommand"] = quiet_step(local_go);
  const fs::path remote_go = base_ / "quiet-remote-go";
  json on_the_host = profile_input(local.string(), (base_ / "quiet-site").string(), "rsync");
  on_the_host["restartCommand"] = quiet_step(remote_go);
  // `step` is the place of the quiet command in the run: a local build is step 0, while a restart
  // command comes behind the sync as step 1.
  const struct {
    const char* where;
    json input;
    fs::path go;
    std::size_t step;
  } cases[] = {{"local", on_this_machine, local_go, 0}, {"remote", on_the_host, remote_go, 1}};
  for (const auto& c : cases) {
    const std::string run = start(create_profile(c.input));
    const auto building = core_->wait_for(
        "deploy:run:output",
        [&](const Event& event) {
          return event.payload.find(run) != std::string::npos && event.payload.find("Building") != std::string::npos;
        },
        std::chrono::seconds(10));
    // Written whether or not the line was seen, since the step loops until this file exists and
    // the wait for the run's end depends on it.
    write_file(c.go, "");
    EXPECT_TRUE(building) << c.where << ": the line waited for the step's end";
    EXPECT_EQ(wait_run_end(run)["steps"][c.step]["exitCode"], 9) << c.where;
  }
}

TEST_F(DeployRunTest, RunsLeftUnfinishedByAnEarlierProcessAreFailedAtStartUp) {
  const fs::path local = make_repo("old", "x");
  const std::string profile = create_profile(profile_input(local.string(), "/srv/app", "rsync"));
  const json plan = ok("deploy_plan_build", {{"args", {{"profileId", profile}}}});
  const auto& pool = core_->state().pool;
  DeployPlan decoded;
  ASSERT_TRUE(read_json(plan, decoded));
  // Stores the run through the repository and not through "deploy_run_start", so nothing carries
  // it out and its state stays as the test sets it.
  auto created = create_deploy_run(pool, profile, decoded, DeployRunKind::kDeploy, DeployTrigger::kUser, std::nullopt);
  ASSERT_TRUE(created);
  // Run and steps are put to "running" by hand, which is how a process that died in the middle of
  // a run leaves them.
  ASSERT_TRUE(pool.execute("UPDATE deploy_runs SET outcome = 'running' WHERE id = ?", created->id));
  ASSERT_TRUE(pool.execute("UPDATE deploy_run_steps SET status = 'running' WHERE run_id = ?", created->id));
  ASSERT_TRUE(fail_interrupted_runs(pool));
  const json run = ok("deploy_run_get", {{"runId", created->id}});
  EXPECT_EQ(run["outcome"], "failed");
  // The end time must be filled in as well, or the run would look unfinished in spite of its
  // outcome.
  EXPECT_FALSE(run["finishedAt"].is_null());
  EXPECT_EQ(run["steps"][0]["status"], "failed");
  EXPECT_EQ(run["steps"][0]["errorMessage"], "The run was interrupted before it finished.");
}

TEST_F(DeployRunTest, StatusProbesTheLiveRevisionAndTheSwitchGuardsEveryCommand) {
  const fs::path local = make_repo("probe-local", "same");
  const fs::path remote = base_ / "probe remote";
  // The site is a clone with a repository of its own, so the probe can read the revision from the
  // folder although no run has ever deployed it.
  sh("git clone -q '" + local.string() + "' '" + remote.string() + "'");
  own_for_login_user(remote);
  const std::string profile = create_profile(profile_input(local.string(), remote.string(), "rsync"));
  const json offline = ok("deploy_status", {{"id", profile}});
  EXPECT_EQ(offline["remote"]["note"], "Connect to the host first \u2014 Deploy probes the live SSH session.");
  // Null, not 0: without a connection the live revision is unknown, and 0 would claim that both
  // sides are level.
  EXPECT_TRUE(offline["aheadBy"].is_null());

  connect();
  const json status = ok("deploy_status", {{"id", profile}});
  EXPECT_EQ(status["remote"]["source"], "probe") << status.dump(1);
  // The clone was made from the same commit, so both sides must agree and the count of commits
  // ahead is 0.
  EXPECT_EQ(status["remote"]["revision"], status["local"]["revision"]);
  EXPECT_EQ(status["aheadBy"], 0);
  // Asking for the status also writes: the probed revision is kept in the profile, although no
  // deploy has run.
  EXPECT_EQ(ok("deploy_profiles_get", {{"id", profile}})["lastRemoteRevision"], status["local"]["revision"]);

  write_file(local / "index.html", "API_KEY=abcdef changed");
  // Only the value after the equals sign is hidden. The key, the plus sign and the rest of the
  // line stay, so the diff still shows what changed.
  const std::string diff = ok("deploy_diff", {{"id", profile}});
  EXPECT_NE(diff.find("+API_KEY=[REDACTED] changed"), std::string::npos) << diff;
  const std::string context = ok("deploy_context_preview", {{"profileId", profile}});
  EXPECT_TRUE(context.starts_with("DEPLOY CONTEXT\nprofile: site (" + profile + ")\n")) << context;
  EXPECT_NE(context.find("dirty: true\n"), std::string::npos);
  EXPECT_EQ(ok("deploy_recipes_list", json::object()).size(), 5u);

  // Written straight to the settings row while the core is running, and the very next call must
  // obey it.
  ASSERT_TRUE(core_->state().pool.execute("UPDATE settings SET config = ? WHERE id = 'default'",
                                          R"({"deployEnabled":false})"));
  const json refused = call("deploy_profiles_list", json::object());
  EXPECT_FALSE(last_ok_);
  EXPECT_EQ(refused["code"], "FORBIDDEN");
  // No run has the id "x". The answer must still be FORBIDDEN, which shows that the switch is
  // asked before the run is looked up.
  EXPECT_EQ(call("deploy_run_get", {{"runId", "x"}})["code"], "FORBIDDEN");
}

}  // namespace
}  // namespace korvelt
