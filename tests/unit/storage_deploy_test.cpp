/*
 * Checks how deploy profiles, runs and run steps are stored and read back. Most tests write rows
 * with raw SQL, which lets them plant chosen timestamps and malformed text, and then read them
 * through the repository functions on the fixture's pool. Rows build on one another: the host
 * first, then a profile, then its runs, then their steps. Failures come back as AppError values
 * and are compared whole. The last test needs no store and calls the text parsers directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/repositories/deploy_profiles_repository.h"
#include "storage/repositories/deploy_runs_repository.h"
#include "storage/repositories/repository_common.h"
#include "storage/stored_enums.h"
#include "tests/support/log_capture.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::LogCapture;

// The insert helpers paste their arguments straight into SQL text, so ids and other values passed
// to them must not contain a single quote.
class DeployRepositoryTest : public testing_support::StoreTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the host row goes into the store it prepares. Profiles
    // name h1 as their host.
    StoreTest::SetUp();
    insert_host("h1", "web");
  }

  // Columns not named here keep their database defaults. Both times are 100, so a later change
  // shows up as updated_at above 100.
  void insert_profile(const std::string& id, const std::string& strategy = "git_push") {
    exec(
        "INSERT INTO deploy_profiles (id, name, host_id, local_path, remote_path, sync_strategy, created_at, "
        "updated_at) VALUES ('" +
        id + "', 'site', 'h1', '/src', '/srv', '" + strategy + "', 100, 100)");
  }

  // The caller picks started_at because run order depends on it. The trigger and the plan are left
  // to the column defaults.
  void insert_run(const std::string& id, const std::string& profile, std::int64_t started_at,
                  const std::string& outcome = "success", const std::string& kind = "deploy") {
    exec("INSERT INTO deploy_runs (id, profile_id, started_at, outcome, kind) VALUES ('" + id + "', '" + profile +
         "', " + std::to_string(started_at) + ", '" + outcome + "', '" + kind + "')");
  }

  // Status, start and finish times are not written, so a new step reads as pending.
  void insert_step(const std::string& id, const std::string& run, int index) {
    exec("INSERT INTO deploy_run_steps (id, run_id, step_index, kind, target, summary, command, risk) VALUES ('" + id +
         "', '" + run + "', " + std::to_string(index) +
         ", 'remote_exec', 'ssh', 'restart', 'systemctl restart', "
         "'execute')");
  }

  // Keeps the order of the listing. A failed read is recorded by EXPECT and gives an empty list;
  // ASSERT cannot be used here, since it returns without a value.
  std::vector<std::string> run_ids(const std::optional<std::string>& profile, std::int64_t limit) {
    auto runs = list_deploy_runs(pool(), profile, limit);
    EXPECT_TRUE(runs) << (runs ? "" : runs.error().message);
    std::vector<std::string> ids;
    if (runs)
      for (const auto& run : *runs) ids.push_back(run.id);
    return ids;
  }
};

TEST_F(DeployRepositoryTest, AFreshProfileReadsWithItsDefaults) {
  insert_profile("p1", "rsync");
  auto profile = get_deploy_profile(pool(), "p1");
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->environment, DeployEnvironment::kDevelopment);
  EXPECT_EQ(profile->branch, "main");
  EXPECT_EQ(profile->sync_strategy, DeploySyncStrategy::kRsync);  // read as stored
  EXPECT_TRUE(profile->exclude_patterns.empty());
  EXPECT_FALSE(profile->build_local);
  // One value set among the four makes the whole expression true, so all of them must be empty.
  EXPECT_FALSE(profile->build_command || profile->health_check_url || profile->last_remote_probe_at ||
               profile->last_used_at);
  EXPECT_EQ(profile->last_status_json.get(), nlohmann::json::object());
  EXPECT_EQ(get_deploy_profile(pool(), "nope").error(), AppError::not_found("Deploy profile"));
}

// Two kinds of column are told apart here: bad patterns, environment or strategy fail the read,
// while an odd last status does not.
TEST_F(DeployRepositoryTest, StoredProfileColumnsConvertOrFail) {
  insert_profile("p1");
  const struct {
    const char* why;
    const char* change;
    bool fails;
  } cases[] = {
      {"patterns as an object", "exclude_patterns = '{\"a\":1}'", true},
      {"a pattern that is a number", "exclude_patterns = '[\"dist\", 2]'", true},
      {"an unknown environment", "environment = 'prod'", true},
      {"an unknown strategy", "sync_strategy = 'scp'", true},
      {"a last status that is not JSON", "last_status_json = 'not json'", false},
      {"a last status that is an array", "last_status_json = '[1]'", false},
  };
  for (const auto& c : cases) {
    // Each round first restores valid values, otherwise the bad value of an earlier round would
    // fail the later ones. The changed column is assigned twice in one statement, and the test
    // relies on the later assignment winning.
    exec(std::string("UPDATE deploy_profiles SET exclude_patterns = '[]', environment = 'staging', "
                     "sync_strategy = 'sftp', last_status_json = '{}', ") +
             c.change,
         true);
    // Created after the update, so that only the read below is observed.
    LogCapture capture;
    auto profile = get_deploy_profile(pool(), "p1");
    EXPECT_EQ(!profile, c.fails) << c.why;
    if (c.fails) {
      EXPECT_EQ(profile.error(), AppError::database()) << c.why;
    }
    // The read logs nothing, whether it fails or falls back.
    EXPECT_TRUE(capture.lines().empty()) << c.why;
  }
  // The row still holds the value of the last case, '[1]', so this check depends on the order of
  // the table. Valid JSON of another shape is returned as it is, not replaced by an object.
  auto status = get_deploy_profile(pool(), "p1");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_status_json.get(), nlohmann::json::array({1}));
  // Text that does not parse is read as an empty object, the same result as for a fresh profile.
  exec("UPDATE deploy_profiles SET last_status_json = 'not json'", true);
  EXPECT_EQ(get_deploy_profile(pool(), "p1")->last_status_json.get(), nlohmann::json::object());
}

TEST_F(DeployRepositoryTest, RecordsARemoteProbe) {
  insert_profile("p1");
  exec("UPDATE deploy_profiles SET last_remote_revision = 'abc'");
  // An empty revision clears the stored 'abc' instead of leaving it in place. The time 500 goes
  // into both the probe time and updated_at.
  ASSERT_TRUE(update_remote_revision(pool(), "p1", std::nullopt, 500));
  auto profile = get_deploy_profile(pool(), "p1");
  ASSERT_TRUE(profile);
  EXPECT_FALSE(profile->last_remote_revision);
  EXPECT_EQ(profile->last_remote_probe_at, 500);
  EXPECT_EQ(profile->updated_at, 500);
  // A profile that does not exist still counts as success, so a caller cannot use this result to
  // learn whether the row is there.
  EXPECT_TRUE(update_remote_revision(pool(), "missing", "abc", 600));
}

TEST_F(DeployRepositoryTest, TheProfileHostCheckFailsTheCallersTransaction) {
  {
    // The check takes the caller's transaction and only returns an error. The scope then ends
    // without a commit, before the count is taken.
    auto transaction = begin_transaction(pool());
    ASSERT_TRUE(transaction);
    EXPECT_TRUE(ensure_profile_host_exists(*transaction, "h1"));
    EXPECT_EQ(ensure_profile_host_exists(*transaction, "gone").error(), AppError::validation("Host does not exist."));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deploy_profiles"), 0);
}

TEST_F(DeployRepositoryTest, TheRsyncRewriteChangesOnlyRsyncProfiles) {
  insert_profile("a", "rsync");
  insert_profile("b", "rsync");
  insert_profile("c", "git_push");
  insert_profile("d", "sftp");
  LogCapture capture;
  auto changed = upgrade_rsync_profiles_to_sftp(pool());
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
  // Profile d is sftp as well but keeps its time of 100, so the count of 2 covers just a and b and
  // shows that their updated_at was moved.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deploy_profiles WHERE sync_strategy = 'sftp' AND updated_at > 100"), 2);
  EXPECT_EQ(text("SELECT sync_strategy AS v FROM deploy_profiles WHERE id = 'c'"), "git_push");
  // Two changed rows give a single log line carrying the total.
  const auto lines = capture.matching("INFO auto-upgraded rsync deploy profiles to sftp on Windows");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("affected=2"), std::string::npos) << lines[0];
  // With no rsync profile left, a second call returns 0 and adds no line, so the number of matches
  // stays at 1.
  EXPECT_EQ(*upgrade_rsync_profiles_to_sftp(pool()), 0);
  EXPECT_EQ(capture.matching("auto-upgraded").size(), 1u);
}

TEST_F(DeployRepositoryTest, ARunReadsWithItsStepsInStepOrder) {
  insert_profile("p1");
  insert_run("r1", "p1", 100, "pending");
  // Inserted as 2, 0, 1, so neither insertion order nor its reverse can pass for step order.
  insert_step("s2", "r1", 2);
  insert_step("s0", "r1", 0);
  insert_step("s1", "r1", 1);
  auto run = get_deploy_run(pool(), "r1");
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(run->steps.size(), 3u);
  EXPECT_EQ(run->steps[0].id, "s0");
  EXPECT_EQ(run->steps[2].id, "s2");
  EXPECT_EQ(run->steps[0].kind, DeployStepKind::kRemoteExec);
  EXPECT_EQ(run->steps[0].target, DeployStepTarget::kSsh);
  EXPECT_EQ(run->steps[0].status, DeployStepStatus::kPending);
  EXPECT_EQ(run->outcome, DeployRunOutcome::kPending);
  EXPECT_EQ(run->triggered_by, DeployTrigger::kUser);
  // A run stored without a plan reads as an empty array, whereas a profile without a last status
  // reads as an empty object.
  EXPECT_EQ(run->plan_json.get(), nlohmann::json::array());

  // A run without steps is still found and has an empty step list. Its plan may be an object
  // although the default is an array; only unparsable text is replaced by the default.
  insert_run("r2", "p1", 200);
  exec("UPDATE deploy_runs SET plan_json = '{\"profileId\":\"p1\"}' WHERE id = 'r2'");
  auto bare = get_deploy_run(pool(), "r2");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->steps.empty());
  EXPECT_EQ(bare->plan_json.get(), nlohmann::json({{"profileId", "p1"}}));
  exec("UPDATE deploy_runs SET plan_json = 'oops' WHERE id = 'r2'", true);
  EXPECT_EQ(get_deploy_run(pool(), "r2")->plan_json.get(), nlohmann::json::array());
  EXPECT_EQ(get_deploy_run(pool(), "nope").error(), AppError::not_found("Deploy run"));
}

// The listing fails on bad step text too, so it decodes the steps as well as the runs. One bad
// value is never skipped or replaced here.
TEST_F(DeployRepositoryTest, OneUnreadableTextMakesTheWholeRunUnreadable) {
  insert_profile("p1");
  const char* changes[] = {
      "UPDATE deploy_run_steps SET status = 'canceled'", "UPDATE deploy_run_steps SET target = 'Local'",
      "UPDATE deploy_run_steps SET kind = 'build'",      "UPDATE deploy_run_steps SET risk = 'low'",
      "UPDATE deploy_runs SET outcome = 'canceled'",     "UPDATE deploy_runs SET triggered_by = 'ai'",
      "UPDATE deploy_runs SET kind = 'redeploy'",
  };
  for (const char* change : changes) {
    // Only the runs are deleted. Inserting s0 again in the next round relies on the old step going
    // away with its run.
    exec("DELETE FROM deploy_runs");
    insert_run("r1", "p1", 100);
    insert_step("s0", "r1", 0);
    exec(change, true);
    LogCapture capture;
    EXPECT_EQ(get_deploy_run(pool(), "r1").error(), AppError::database()) << change;
    EXPECT_EQ(list_deploy_runs(pool(), std::nullopt, 10).error(), AppError::database()) << change;
    EXPECT_TRUE(capture.lines().empty()) << change;
  }
}

TEST_F(DeployRepositoryTest, ListsNewestFirstWithTheLimitClamped) {
  insert_profile("p1");
  insert_profile("p2");
  // Makes 205 runs, a0 to a204, started at 1000 to 1204. That is more than the largest listing of
  // 200, so the upper limit really cuts something off.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 204) "
      "INSERT INTO deploy_runs (id, profile_id, started_at, outcome)"
      " SELECT 'a' || i, 'p1', 1000 + i, 'success' FROM n");
  insert_run("b", "p2", 5000);
  // The limit is held between 1 and 200: 0 and -5 both give one run, and 1000 gives 200.
  const struct {
    std::optional<std::string> profile;
    std::int64_t limit;
    std::size_t size;
    const char* newest;
  } cases[] = {
      {std::nullopt, 0, 1, "b"}, {std::nullopt, -5, 1, "b"}, {std::nullopt, 1000, 200, "b"},
      {"p1", 1000, 200, "a204"}, {"p1", 3, 3, "a204"},       {"p2", 10, 1, "b"},
  };
  for (const auto& c : cases) {
    const auto ids = run_ids(c.profile, c.limit);
    // The size must be asserted before front() is called, which is undefined on an empty vector.
    ASSERT_EQ(ids.size(), c.size) << c.limit;
    EXPECT_EQ(ids.front(), c.newest) << c.limit;
  }
  EXPECT_EQ(run_ids("p1", 3), (std::vector<std::string>{"a204", "a203", "a202"}));
}

TEST_F(DeployRepositoryTest, TheLastSuccessfulDeployIgnoresRollbacksFailuresAndTheRunLeftOut) {
  insert_profile("p1");
  insert_profile("p2");
  // Separates a failed query, which is reported here, from a successful one that finds no run and
  // gives an empty optional.
  auto last = [&](const std::optional<std::string>& except) {
    auto id = last_successful_deploy_run(pool(), "p1", except);
    EXPECT_TRUE(id);
    return id ? *id : std::nullopt;
  };
  EXPECT_EQ(last(std::nullopt), std::nullopt);
  // The three runs newer than "new" are each ruled out for one reason: a rollback at 300, a
  // failure at 400 and another profile at 500.
  insert_run("old", "p1", 100);
  insert_run("new", "p1", 200);
  insert_run("rollback", "p1", 300, "success", "rollback");
  insert_run("failed", "p1", 400, "failed");
  insert_run("other", "p2", 500);
  EXPECT_EQ(last(std::nullopt), "new");
  // Leaving out "new" falls back to the run at 100, not to the newer rollback or failure.
  EXPECT_EQ(last("new"), "old");
}

TEST_F(DeployRepositoryTest, AStepStatusChangeSetsTheTimesItImplies) {
  insert_profile("p1");
  insert_run("r1", "p1", 100, "running");
  insert_step("s0", "r1", 0);
  // Reads the run again on each call, so every check sees what is stored at that moment.
  auto step = [&] { return get_deploy_run(pool(), "r1")->steps[0]; };

  ASSERT_TRUE(update_run_step_status(pool(), "s0", DeployStepStatus::kRunning));
  const auto running = step();
  EXPECT_EQ(running.status, DeployStepStatus::kRunning);
  ASSERT_TRUE(running.started_at);
  EXPECT_FALSE(running.finished_at);

  // Replaces the start time with a recognisable 50, so that the next status change would be caught
  // if it overwrote it.
  exec("UPDATE deploy_run_steps SET started_at = 50");
  ASSERT_TRUE(update_run_step_status(pool(), "s0", DeployStepStatus::kSuccess));
  const auto done = step();
  EXPECT_EQ(done.started_at, 50);
  ASSERT_TRUE(done.finished_at);

  // The same marker for the finish time. Going back to pending clears neither time: 50 and 60 both
  // stay.
  exec("UPDATE deploy_run_steps SET finished_at = 60");
  ASSERT_TRUE(update_run_step_status(pool(), "s0", DeployStepStatus::kPending));
  EXPECT_EQ(step().started_at, 50);
  EXPECT_EQ(step().finished_at, 60);
  // As with the remote probe, an unknown id is not an error.
  EXPECT_TRUE(update_run_step_status(pool(), "missing", DeployStepStatus::kSkipped));
}

TEST(StoredEnumTextTest, OnlyTheExactTextsDecode) {
  EXPECT_EQ(*parse_step_status("cancelled"), DeployStepStatus::kCancelled);
  EXPECT_EQ(*parse_step_status("skipped"), DeployStepStatus::kSkipped);
  EXPECT_EQ(*parse_run_outcome("cancelled"), DeployRunOutcome::kCancelled);
  EXPECT_EQ(*parse_run_kind("hook_install"), DeployRunKind::kHookInstall);
  EXPECT_EQ(*parse_trigger("ai_proposal"), DeployTrigger::kAiProposal);
  EXPECT_EQ(*parse_sync_strategy("git_push"), DeploySyncStrategy::kGitPush);
  EXPECT_EQ(*parse_auth_method("agent"), AuthMethod::kAgent);
  EXPECT_EQ(*parse_key_algorithm("ecdsa"), KeyAlgorithm::kEcdsa);

  const AppError database = AppError::database();
  // The parsers run while the table is built and only their errors are kept, so each row needs a
  // text its parser refuses. The first field is just a label for the failure message.
  const struct {
    const char* text;
    AppError error;
  } refused[] = {
      {"Key", parse_auth_method("Key").error()},
      {"key ", parse_auth_method("key ").error()},
      {"Production", parse_deploy_environment("Production").error()},
      {"git-push", parse_sync_strategy("git-push").error()},
      {"Sync", parse_step_kind("Sync").error()},
      {"low", parse_step_risk("low").error()},
      {"canceled (step)", parse_step_status("canceled").error()},
      {"canceled (run)", parse_run_outcome("canceled").error()},
      {"rollbacks", parse_run_kind("rollbacks").error()},
      {"remote", parse_step_target("remote").error()},
      {"User", parse_trigger("User").error()},
  };
  for (const auto& c : refused) EXPECT_EQ(c.error, database) << c.text;
  // Key algorithms differ from the other parsers: an unknown one is a validation error, not a
  // database error.
  EXPECT_EQ(parse_key_algorithm("dsa").error(), AppError::validation("Unknown key algorithm."));
}

}  // namespace
}  // namespace korvelt
