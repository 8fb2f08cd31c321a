// The profile and run-list commands as the page calls them: by name, with JSON text,
// through the dispatcher, on a fresh core without any server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "storage/app_state.h"
#include "tests/support/core_harness.h"
#include "tests/unit/deploy_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::json;
using testing_support::CoreHarness;

// The JsonCommands base reaches the core through commands_core(). SetUp stores a host first
// because a profile must name an existing one: an unknown hostId is refused as VALIDATION.
class DeployCommandsTest : public ::testing::Test, public testing_support::JsonCommands<CoreHarness> {
 protected:
  void SetUp() override {
    host_id_ = ok("hosts_create", {{"input",
                                    {{"label", "web"},
                                     {"address", "127.0.0.1"},
                                     {"port", 22},
                                     {"username", "deploy"},
                                     {"tags", json::array()},
                                     {"authMethod", "agent"}}}})["id"];
  }

  CoreHarness& commands_core() override { return core_; }
  // Lets tests write rows and settings directly, such as runs with chosen start times, without
  // going through a command.
  const db::DbPool& pool() { return core_.app().registry().find<AppState>()->pool; }

  // Uses EXPECT because ASSERT works only in functions returning void. A command that wrongly
  // succeeds is therefore reported, and its reply is still returned to the caller.
  json refused(const std::string& command, const json& args) {
    json reply = call(command, args);
    EXPECT_FALSE(last_ok_) << command << ": " << reply.dump();
    return reply;
  }

  // Holds none of the optional fields, so a test adds just those it is about. This fixture does
  // not create the local folder, and saving a profile is expected to work all the same.
  json input(const std::string& name) {
    return {{"name", name},          {"hostId", host_id_},    {"localPath", (core_.data_dir() / "none").string()},
            {"remotePath", "/srv/app"}, {"environment", "staging"}, {"branch", "main"},
            {"syncStrategy", "rsync"}};
  }

  // Takes the object by value, so the caller's own JSON stays as it was.
  static json with(json object, const std::string& key, const json& value) {
    object[key] = value;
    return object;
  }

  std::string create(const json& profile) { return ok("deploy_profiles_create", {{"input", profile}})["id"]; }

  // A run of the profile with one step, started at `started_at`, written as a run is.
  void add_run(const std::string& id, const std::string& profile, std::int64_t started_at) {
    // A failed ASSERT leaves only this helper, not the test that called it; the step is then not
    // written.
    ASSERT_TRUE(pool().execute(
        "INSERT INTO deploy_runs (id, profile_id, started_at, outcome, plan_json, kind) VALUES (?, ?, ?, 'success', "
        "'{\"steps\":[]}', 'deploy')",
        id, profile, started_at));
    ASSERT_TRUE(pool().execute(
        "INSERT INTO deploy_run_steps (id, run_id, step_index, kind, target, summary, command, risk, status) "
        "VALUES (?, ?, 0, 'remote_exec', 'ssh', 'Restart', 'systemctl restart app', 'execute', 'success')",
        id + "-step", id));
  }

  void switch_deploy_off() {
    // Replaces the whole config text, so any other setting stored in it goes too.
    ASSERT_TRUE(pool().execute("UPDATE settings SET config = ? WHERE id = 'default'", R"({"deployEnabled":false})"));
  }

  CoreHarness core_;
  std::string host_id_;
};

TEST_F(DeployCommandsTest, UpdateOverwritesEveryFieldOfTheInputAndRefusesWhatIsNotThere) {
  // Fills optional fields so that the update below, which leaves them out, has something to clear.
  json first = input("site");
  first["excludePatterns"] = json::array({" logs/ ", ""});
  first["buildLocal"] = true;
  first["buildCommand"] = "npm run build";
  first["restartCommand"] = "systemctl restart app";
  const std::string id = create(first);
  const json created = ok("deploy_profiles_get", {{"id", id}});

  // The spaces around the name and the health check address are there to be trimmed: "  renamed  "
  // comes back as "renamed".
  json second = input("  renamed  ");
  second["environment"] = "production";
  second["healthCheckUrl"] = " https://example.test/health ";
  const json updated = ok("deploy_profiles_update", {{"id", id}, {"input", second}});
  EXPECT_EQ(updated["id"], id);
  EXPECT_EQ(updated["name"], "renamed");
  EXPECT_EQ(updated["environment"], "production");
  EXPECT_EQ(updated["healthCheckUrl"], "https://example.test/health");
  // A key left out of the input clears what was stored.
  EXPECT_EQ(updated["excludePatterns"], json::array());
  EXPECT_EQ(updated["buildLocal"], false);
  EXPECT_TRUE(updated["buildCommand"].is_null());
  EXPECT_TRUE(updated["restartCommand"].is_null());
  EXPECT_EQ(updated["createdAt"], created["createdAt"]);
  EXPECT_EQ(ok("deploy_profiles_get", {{"id", id}}), updated);

  // The second case has both an unknown host and an unknown profile, and expects the host error,
  // which fixes the order of the two checks. The blank name is two spaces, so a test for an empty
  // text alone would not catch it.
  const struct {
    const char* why;
    std::string id;
    json input;
    const char* code;
    const char* message;
  } refusals[] = {
      {"unknown profile", "deploy_missing", input("x"), "NOT_FOUND", "Deploy profile was not found."},
      {"unknown host first", "deploy_missing", with(input("x"), "hostId", "host_missing"), "VALIDATION",
       "Host does not exist."},
      {"blank name", id, with(input("x"), "name", "  "), "VALIDATION", "Profile name is required."},
  };
  for (const auto& c : refusals) {
    const json error = refused("deploy_profiles_update", {{"id", c.id}, {"input", c.input}});
    EXPECT_EQ(error["code"], c.code) << c.why;
    EXPECT_EQ(error["message"], c.message) << c.why;
  }
  EXPECT_EQ(ok("deploy_profiles_get", {{"id", id}})["name"], "renamed") << "a refused update changes nothing";

  // Comes last because the switch stays off for the rest of the test. The input is one that was
  // accepted above, so only the switch can be the reason for the refusal.
  switch_deploy_off();
  EXPECT_EQ(refused("deploy_profiles_update", {{"id", id}, {"input", second}})["code"], "FORBIDDEN");
}

TEST_F(DeployCommandsTest, DeleteTakesTheProfilesRunsWithItAndASecondDeleteIsNotFound) {
  const std::string kept = create(input("kept"));
  const std::string gone = create(input("gone"));
  add_run("run_gone", gone, 100);
  add_run("run_kept", kept, 100);

  EXPECT_TRUE(ok("deploy_profiles_delete", {{"id", gone}}).is_null());
  EXPECT_EQ(refused("deploy_profiles_get", {{"id", gone}})["code"], "NOT_FOUND");
  EXPECT_EQ(refused("deploy_run_get", {{"runId", "run_gone"}})["code"], "NOT_FOUND");
  // Without a profileId the list covers every profile, so finding only run_kept shows that the
  // other run is gone and not merely filtered out.
  const json left = ok("deploy_run_list", {{"args", json::object()}});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], "run_kept");
  EXPECT_EQ(ok("deploy_profiles_list", json::object()).size(), 1u);

  const json again = refused("deploy_profiles_delete", {{"id", gone}});
  EXPECT_EQ(again["code"], "NOT_FOUND");
  EXPECT_EQ(again["message"], "Deploy profile was not found.");
  switch_deploy_off();
  // This profile still exists, so the refusal cannot be mistaken for NOT_FOUND.
  EXPECT_EQ(refused("deploy_profiles_delete", {{"id", kept}})["code"], "FORBIDDEN");
  // Switched on again before reading, so that the switch has no part in what the list returns.
  ASSERT_TRUE(pool().execute("UPDATE settings SET config = ? WHERE id = 'default'", R"({"deployEnabled":true})"));
  EXPECT_EQ(ok("deploy_profiles_list", json::object()).size(), 1u) << "the refused delete kept the profile";
}

TEST_F(DeployCommandsTest, RunListIsNewestFirstForOneProfileOrAllAndBoundsItsLimit) {
  const std::string site = create(input("site"));
  const std::string other = create(input("other"));
  // The start times differ from the order of insertion: newest first gives run_new (300),
  // run_other (200), run_old (100), which puts run_other at index 1 of the full list.
  add_run("run_old", site, 100);
  add_run("run_new", site, 300);
  add_run("run_other", other, 200);

  const json of_site = ok("deploy_run_list", {{"args", {{"profileId", site}}}});
  ASSERT_EQ(of_site.size(), 2u);
  EXPECT_EQ(of_site[0]["id"], "run_new");
  EXPECT_EQ(of_site[1]["id"], "run_old");
  EXPECT_EQ(of_site[0]["planJson"], json({{"steps", json::array()}})) << "the plan is a JSON value, not a text";
  ASSERT_EQ(of_site[0]["steps"].size(), 1u);
  EXPECT_EQ(of_site[0]["steps"][0]["command"], "systemctl restart app");
  // A null counts as left out: runs of both profiles come back, under the default limit.
  const json all = ok("deploy_run_list", {{"args", {{"profileId", nullptr}, {"limit", nullptr}}}});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["id"], "run_other");

  // 250 more runs in one statement; the newest started at 1249.
  ASSERT_TRUE(pool().execute(
      "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 1249) "
      "INSERT INTO deploy_runs (id, profile_id, started_at, outcome, kind) SELECT 'run_' || i, ?, i, 'failed', "
      "'deploy' FROM n",
      other));
  // With 253 runs stored, each count shows the limit at work: 50 when none is given, 1 for 0 and
  // -5, and 200 for 500.
  const struct {
    json args;
    std::size_t count;
  } limits[] = {
      {json::object(), 50u},     {{{"limit", 0}}, 1u},   {{{"limit", -5}}, 1u},
      {{{"limit", 2}}, 2u},      {{{"limit", 500}}, 200u},
  };
  for (const auto& c : limits) {
    const json runs = ok("deploy_run_list", {{"args", c.args}});
    EXPECT_EQ(runs.size(), c.count) << c.args.dump();
    // The newest run must lead at every limit, so a short list drops the oldest runs.
    EXPECT_EQ(runs[0]["id"], "run_1249") << c.args.dump();
  }
  // A fraction is refused, not cut to 1 or rounded to 2.
  EXPECT_FALSE(core_.call("deploy_run_list", json{{"args", {{"limit", 1.5}}}}.dump()).ok);

  switch_deploy_off();
  EXPECT_EQ(refused("deploy_run_list", {{"args", json::object()}})["code"], "FORBIDDEN");
}

}  // namespace
}  // namespace korvelt
