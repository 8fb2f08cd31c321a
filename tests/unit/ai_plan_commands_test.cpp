#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "services/ai/orchestrator.h"
#include "services/ai/plan_approvals.h"
#include "services/keyring/secret_store.h"
#include "storage/app_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/required_peer.h"

namespace korvelt {
namespace {

using nlohmann::json;
using testing_support::Answer;
using testing_support::payload_field;
using testing_support::SshTestCore;

struct Decision {
  const char* outcome;
  std::optional<std::string> command;
};

// The plan commands through the dispatcher against real terminals, with plans proposed
// by the offline echo provider, which answers with the user's message.
class AiPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core.app().registry().put(
        ai::new_ai_orchestrator({core.state().pool, ai::make_provider_services(core.app().registry().find<SecretStore>()),
                                 nullptr, {}, {}, {}}));
    ASSERT_TRUE(pool().execute("INSERT INTO ai_settings (id, enabled, updated_at) VALUES ('default', 1, 0)"));
  }

  const db::DbPool& pool() { return core.state().pool; }

  std::string open_local() {
    const auto opened = core.call("local_pty_open", R"({"request":{"cols":120,"rows":40,"shell":"/bin/sh"}})");
    EXPECT_TRUE(opened.ok) << opened.body;
    return opened.ok ? json::parse(opened.body)["id"].get<std::string>() : "";
  }

  // The plans the assistant proposes for a message holding one shell block per command.
  std::vector<json> propose(const std::vector<std::string>& commands, const std::string& session_id,
                            const std::string& kind = "local", const std::string& mode = "fix") {
    std::string message = "Try this.";
    for (const auto& command : commands) message += "\n```bash\n" + command + "\n```";
    const json request = {{"mode", mode},
                          {"stream", false},
                          {"userMessage", message},
                          {"session", {{"sessionId", session_id}, {"kind", kind}, {"title", "Target"}}}};
    const auto answer = core.call("ai_chat_send", json{{"request", request}}.dump());
    EXPECT_TRUE(answer.ok) << answer.body;
    if (!answer.ok) return {};
    const auto plans = json::parse(answer.body)["plans"];
    return {plans.begin(), plans.end()};
  }

  std::string propose_one(const std::string& command, const std::string& session_id, const std::string& kind = "local") {
    const auto plans = propose({command}, session_id, kind);
    EXPECT_EQ(plans.size(), 1u);
    return plans.empty() ? "" : plans[0]["id"].get<std::string>();
  }

  Answer decide(const std::string& plan_id, const char* outcome, const std::optional<std::string>& command) {
    json decision = {{"planId", plan_id}, {"outcome", outcome}};
    if (command) decision["command"] = *command;
    return core.call("ai_plan_approve", json{{"decision", decision}}.dump());
  }

  Answer execute(const std::string& plan_id, const std::string& session_id, const std::string& command,
                 const std::string& kind = "local") {
    return core.call("ai_plan_execute", json{{"planId", plan_id},
                                             {"sessionId", session_id},
                                             {"sessionKind", kind},
                                             {"command", command}}
                                            .dump());
  }

  // Waits for the marker's computed value: everything written before it has been read.
  bool ran(const std::string& terminal, const std::string& value, const char* data_event = "local:data") {
    return core.wait_for_output(data_event, terminal, value);
  }

  std::vector<json> rows(const std::string& sql) {
    auto found = pool().fetch_all(sql, [](db::RowReader& row) {
      json out;
      for (const char* column : {"a", "b", "c", "d", "e"}) {
        const auto text = row.optional_text(column);
        out.push_back(text ? json(*text) : json(nullptr));
      }
      return row.finish(std::move(out));
    });
    EXPECT_TRUE(found);
    return found ? *found : std::vector<json>{};
  }

  std::vector<json> audit_rows(const std::string& action) {
    return rows("SELECT plan_id AS a, target_kind AS b, target_label AS c, command AS d, result_status AS e "
                "FROM ai_audit WHERE action = '" + action + "' ORDER BY rowid");
  }

  std::vector<json> executed_events(const std::string& session_id) {
    return rows("SELECT title AS a, detail AS b, command AS c, host_label AS d, event_type AS e "
                "FROM ai_timeline_events WHERE event_type = 'command_executed' AND session_id = '" + session_id +
                "' ORDER BY rowid");
  }

  // The audit row and the timeline event of the one run of `plan`.
  void expect_one_run_recorded(const std::string& plan, const std::string& session, const char* kind,
                               const char* label, const std::string& stored_command) {
    EXPECT_EQ(audit_rows("plan_execute"), std::vector<json>{json({plan, kind, label, stored_command, "ok"})});
    EXPECT_EQ(executed_events(session), std::vector<json>{json({"Approved command executed", "plan_id=" + plan,
                                                                stored_command, label, "command_executed"})});
  }

  static json forbidden(const char* message) { return {{"code", "FORBIDDEN"}, {"message", message}}; }

  SshTestCore core;
};

constexpr const char* kNotApproved = "Approve this plan before running it.";
constexpr const char* kOtherText = "Only the command approved for this plan can run.";
constexpr const char* kDestructive = "A destructive command runs only when its exact text was approved.";

TEST_F(AiPlanTest, APlanRunsOnlyWithTheTextItsDecisionCovers) {
  const std::string terminal = open_local();
  ASSERT_FALSE(terminal.empty());
  // "rm -rf" inside an echo classifies as destructive and harms nothing.
  const struct {
    const char* reason;
    std::string proposed;
    std::vector<Decision> decisions;
    std::string executed;  // the page appends the line feed
    const char* refusal;   // null: the command runs
    const char* output;    // what it prints when it runs
  } cases[] = {
      {"no decision at all", "echo no-$((1*2))", {}, "echo no-$((1*2))\n", kNotApproved, "no-2"},
      {"only copied", "echo copied-$((1*2))", {{"copied", "echo copied-$((1*2))"}}, "echo copied-$((1*2))\n",
       kNotApproved, "copied-2"},
      {"an outcome in another letter case", "echo cap-$((1*2))", {{"Approved", std::nullopt}},
       "echo cap-$((1*2))\n", kNotApproved, "cap-2"},
      {"approved, then rejected", "echo rej-$((1*2))", {{"approved", std::nullopt}, {"rejected", std::nullopt}},
       "echo rej-$((1*2))\n", kNotApproved, "rej-2"},
      {"approval of another text", "echo a-$((1*2))", {{"approved", "echo a-$((1*2))"}}, "echo other-$((1*2))\n",
       kOtherText, "other-2"},
      {"approved text with something appended", "echo b-$((1*2))", {{"approved", "echo b-$((1*2))"}},
       "echo b-$((1*2)); echo more-$((1*2))\n", kOtherText, "more-2"},
      {"the approved proposal", "echo ok-$((3*3))", {{"approved", "echo ok-$((3*3))"}}, "echo ok-$((3*3))\n",
       nullptr, "ok-9"},
      {"the edited text", "echo old-$((1*2))", {{"edited", "echo new-$((5*5))"}}, "echo new-$((5*5))\n", nullptr,
       "new-25"},
      {"the proposal after an edit", "echo prop-$((6*6))", {{"edited", "echo edit-$((1*2))"}},
       "echo prop-$((6*6))\n", nullptr, "prop-36"},
      {"an earlier edit replaced by a later one", "echo p-$((1*2))",
       {{"edited", "echo first-$((1*2))"}, {"edited", "echo second-$((7*7))"}}, "echo first-$((1*2))\n",
       kOtherText, "first-2"},
      {"a destructive proposal after an edit to another text", "echo rm -rf destr-$((1*2))",
       {{"edited", "echo safe-$((1*2))"}}, "echo rm -rf destr-$((1*2))\n", kDestructive, "destr-2"},
      {"an edited destructive text approved as such", "echo harmless-$((1*2))",
       {{"edited", "echo rm -rf gone-$((8*8))"}}, "echo rm -rf gone-$((8*8))\n", nullptr, "gone-64"},
      {"a destructive proposal approved as such", "echo rm -rf whole-$((9*9))", {{"approved", std::nullopt}},
       "echo rm -rf whole-$((9*9))\n", nullptr, "whole-81"},
  };
  std::size_t runs = 0;
  for (const auto& c : cases) {
    const std::string plan = propose_one(c.proposed, terminal);
    for (const auto& d : c.decisions) ASSERT_TRUE(decide(plan, d.outcome, d.command).ok) << c.reason;
    const auto answer = execute(plan, terminal, c.executed);
    if (c.refusal == nullptr) {
      EXPECT_EQ(answer.body, "null") << c.reason;
      EXPECT_TRUE(ran(terminal, c.output)) << c.reason;
      ++runs;
    } else {
      EXPECT_EQ(json::parse(answer.body), forbidden(c.refusal)) << c.reason;
    }
  }
  // Output arrives in order: once the last allowed value is in, a refused one would be too.
  const std::string output = core.output_of("local:data", terminal);
  for (const auto& c : cases) {
    if (c.refusal != nullptr) {
      EXPECT_EQ(output.find(c.output), std::string::npos) << c.reason;
    }
  }
  EXPECT_EQ(audit_rows("plan_execute").size(), runs);
}

TEST_F(AiPlanTest, AnExecutedPlanNeverRunsAgain) {
  const std::string terminal = open_local();
  const std::string plan = propose_one("echo once-$((2*21))", terminal);
  ASSERT_TRUE(decide(plan, "approved", "echo once-$((2*21))").ok);
  ASSERT_TRUE(execute(plan, terminal, "echo once-$((2*21))\n").ok);
  EXPECT_EQ(json::parse(execute(plan, terminal, "echo once-$((2*21))\n").body), forbidden("This plan has already run."));
  // A fresh approval of a plan that ran grants nothing either.
  ASSERT_TRUE(decide(plan, "approved", "echo once-$((2*21))").ok);
  ASSERT_TRUE(decide(plan, "edited", "echo again-$((1+1))").ok);
  EXPECT_EQ(json::parse(execute(plan, terminal, "echo again-$((1+1))\n").body), forbidden("This plan has already run."));

  const std::string next = propose_one("echo after-$((50+50))", terminal);
  ASSERT_TRUE(decide(next, "approved", std::nullopt).ok);
  ASSERT_TRUE(execute(next, terminal, "echo after-$((50+50))\n").ok);
  ASSERT_TRUE(ran(terminal, "after-100"));
  const std::string output = core.output_of("local:data", terminal);
  EXPECT_EQ(output.find("once-42"), output.rfind("once-42")) << "the command ran once";
  EXPECT_EQ(output.find("again-2"), std::string::npos);
  EXPECT_EQ(audit_rows("plan_execute").size(), 2u);
}

TEST_F(AiPlanTest, ConcurrentRunsOfOnePlanDeliverItOnce) {
  const std::string terminal = open_local();
  const std::string plan = propose_one("echo race-$((3*37))", terminal);
  ASSERT_TRUE(decide(plan, "approved", std::nullopt).ok);
  std::vector<std::future<Answer>> runs;
  for (int i = 0; i < 6; ++i) {
    runs.push_back(std::async(std::launch::async, [&] { return execute(plan, terminal, "echo race-$((3*37))\n"); }));
  }
  int delivered = 0;
  for (auto& run : runs) delivered += run.get().ok ? 1 : 0;
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(audit_rows("plan_execute").size(), 1u);
}

TEST_F(AiPlanTest, ATargetThatIsNotOpenLeavesThePlanApprovedAndNoTrail) {
  const std::string terminal = open_local();
  const struct {
    const char* reason;
    const char* session;
    const char* kind;
    json error;
  } cases[] = {
      {"an unknown local terminal", "nope", "local",
       {{"code", "NOT_FOUND"}, {"message", "Local terminal was not found."}}},
      {"a local terminal named in another letter case goes to SSH", nullptr, "Local",
       {{"code", "NOT_FOUND"}, {"message", "Session was not found."}}},
      {"any other kind is SSH", nullptr, "remote", {{"code", "NOT_FOUND"}, {"message", "Session was not found."}}},
  };
  for (const auto& c : cases) {
    const std::string session = c.session ? c.session : terminal;
    const std::string plan = propose_one("echo retry-$((11*11))", session, c.kind);
    ASSERT_TRUE(decide(plan, "approved", std::nullopt).ok);
    EXPECT_EQ(json::parse(execute(plan, session, "echo retry-$((11*11))\n", c.kind).body), c.error) << c.reason;
    EXPECT_EQ(json::parse(execute(plan, session, "echo retry-$((11*11))\n", c.kind).body), c.error)
        << c.reason << ": still approved, not taken as run";
  }
  EXPECT_TRUE(audit_rows("plan_execute").empty());
  EXPECT_TRUE(executed_events(terminal).empty());
  EXPECT_TRUE(executed_events("nope").empty());
}

TEST_F(AiPlanTest, AnApprovedPlanRunsOnlyInTheTerminalItWasProposedFor) {
  const std::string first = open_local();
  const std::string second = open_local();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const std::string plan = propose_one("echo bound-$((4*4))", first);
  ASSERT_TRUE(decide(plan, "approved", std::nullopt).ok);
  const auto other_terminal = forbidden("This plan was approved for another terminal.");
  EXPECT_EQ(json::parse(execute(plan, second, "echo bound-$((4*4))\n").body), other_terminal);
  EXPECT_EQ(json::parse(execute(plan, first, "echo bound-$((4*4))\n", "ssh").body), other_terminal)
      << "the same id as an SSH session is another target";
  const auto unfocused = propose({"echo nowhere-$((2*2))"}, "");
  ASSERT_EQ(unfocused.size(), 1u);
  const std::string nowhere = unfocused[0]["id"];
  ASSERT_TRUE(decide(nowhere, "approved", std::nullopt).ok);
  EXPECT_EQ(json::parse(execute(nowhere, "", "echo nowhere-$((2*2))\n").body), other_terminal);

  ASSERT_TRUE(execute(plan, first, "echo bound-$((4*4))\n").ok) << "refusals leave the approval for its terminal";
  ASSERT_TRUE(ran(first, "bound-16"));
  EXPECT_EQ(core.output_of("local:data", second).find("bound-16"), std::string::npos);
  expect_one_run_recorded(plan, first, "local", "Local", "echo bound-$((4*4))\n");
}

TEST_F(AiPlanTest, ControlCharactersOtherThanTabAndLineFeedNeverReachTheTerminal) {
  const std::string terminal = open_local();
  const struct {
    const char* reason;
    std::string command;
  } cases[] = {
      {"escape sequence", "echo x\x1b[201~"},
      {"carriage return", "echo x\r"},
      {"ctrl-c", "echo x\x03"},
      {"delete", "echo x\x7f"},
      {"a C1 control in UTF-8", "echo x\xc2\x9b" "31m"},
      {"NUL", std::string("echo x\0y", 8)},
  };
  for (const auto& c : cases) {
    const std::string plan = propose_one("echo safe", terminal);
    ASSERT_TRUE(decide(plan, "edited", c.command).ok) << c.reason;
    const auto answer = execute(plan, terminal, c.command + "\n");
    EXPECT_EQ(json::parse(answer.body)["code"], "VALIDATION") << c.reason;
  }
  for (const char* allowed : {"printf 'a\\tb\\n'\t# tab", "echo caf\xc3\xa9 \xe2\x80\x94 ok"}) {
    EXPECT_FALSE(ai::holds_terminal_controls(allowed)) << allowed;
  }
  EXPECT_TRUE(audit_rows("plan_execute").empty());
}

TEST_F(AiPlanTest, ALocalRunIsAuditedAndOnTheTimelineWithItsSecretRedacted) {
  const std::string terminal = open_local();
  // A secret never reaches the model, so only the user's own edit can carry one.
  const std::string command = "echo AKIAABCDEFGHIJKLMNOP-$((2+3))";
  const auto plans = propose({command}, terminal);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0]["action"]["command"], "echo [redacted:aws_access_key]-$((2+3))");
  const std::string plan = plans[0]["id"];
  ASSERT_TRUE(decide(plan, "edited", command).ok);
  ASSERT_TRUE(execute(plan, terminal, command + "\n").ok);
  EXPECT_TRUE(ran(terminal, "AKIAABCDEFGHIJKLMNOP-5")) << "the terminal gets the command unchanged";
  expect_one_run_recorded(plan, terminal, "local", "Local", "echo [redacted:aws_access_key]-$((2+3))\n");
  EXPECT_EQ(audit_rows("plan_edit")[0][3], "echo [redacted:aws_access_key]-$((2+3))");
}

TEST_F(AiPlanTest, AFailedTrailWriteAfterTheRunStillAnswersSuccessAndIsLogged) {
  const std::string terminal = open_local();
  const struct {
    const char* reason;
    const char* trigger;
    std::size_t audit_rows;
    const char* logged;
  } cases[] = {
      {"audit write fails: no timeline event either",
       "CREATE TRIGGER refuse BEFORE INSERT ON ai_audit WHEN NEW.action = 'plan_execute' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       0, "plan audit write failed"},
      {"timeline write fails after the audit row",
       "CREATE TRIGGER refuse BEFORE INSERT ON ai_timeline_events WHEN NEW.event_type = 'command_executed' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       1, "plan timeline write failed"},
  };
  int value = 100;
  for (const auto& c : cases) {
    ASSERT_TRUE(pool().execute("DELETE FROM ai_audit"));
    const std::string command = "echo trail-$((" + std::to_string(++value) + "+0))";
    const std::string plan = propose_one(command, terminal);
    ASSERT_TRUE(decide(plan, "approved", std::nullopt).ok);
    ASSERT_TRUE(pool().execute(c.trigger));
    testing_support::LogCapture log;
    const auto answer = execute(plan, terminal, command + "\n");
    EXPECT_EQ(answer.body, "null") << c.reason;
    EXPECT_TRUE(ran(terminal, "trail-" + std::to_string(value))) << c.reason;
    EXPECT_EQ(audit_rows("plan_execute").size(), c.audit_rows) << c.reason;
    EXPECT_TRUE(executed_events(terminal).empty()) << c.reason;
    const auto lines = log.matching(c.logged);
    ASSERT_EQ(lines.size(), 1u) << c.reason;
    EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("trail-"), std::string::npos) << "the command is never logged";
    EXPECT_EQ(json::parse(execute(plan, terminal, command + "\n").body), forbidden("This plan has already run."))
        << c.reason;
    ASSERT_TRUE(pool().execute("DROP TRIGGER refuse"));
  }
}

TEST_F(AiPlanTest, EveryDecisionIsAuditedAndEchoed) {
  const struct {
    const char* outcome;
    std::optional<std::string> command;
    const char* action;
  } cases[] = {
      {"approved", "ls -la", "plan_approve"},  {"edited", "ls -l", "plan_edit"},
      {"rejected", std::nullopt, "plan_reject"}, {"copied", "ls", "plan_copy"},
      {"Approved", "ls", "plan_unknown"},      {"", std::nullopt, "plan_unknown"},
  };
  const std::string plan = propose_one("ls -la", "t1");
  for (const auto& c : cases) {
    const auto answer = decide(plan, c.outcome, c.command);
    ASSERT_TRUE(answer.ok) << answer.body;
    const std::string command = c.command ? json(*c.command).dump() : "null";
    EXPECT_EQ(answer.body, R"({"planId":")" + plan + R"(","outcome":")" + std::string(c.outcome) +
                               R"(","command":)" + command + "}")
        << c.outcome;
    const auto audit = rows("SELECT plan_id AS a, target_kind AS b, target_label AS c, command AS d, "
                            "COALESCE(conversation_id, run_id) AS e FROM ai_audit WHERE action = '" +
                            std::string(c.action) + "' ORDER BY rowid DESC LIMIT 1");
    ASSERT_EQ(audit.size(), 1u) << c.outcome;
    EXPECT_EQ(audit[0], json({plan, nullptr, nullptr, c.command ? json(*c.command) : json(nullptr), nullptr}))
        << c.outcome;
  }
}

TEST_F(AiPlanTest, ADecisionOnAPlanNeverProposedIsNotFoundAndLeavesNoAuditRow) {
  for (const char* outcome : {"approved", "copied", "rejected"}) {
    for (const char* id : {"", "plan-never-proposed"}) {
      const auto answer = decide(id, outcome, "rm -rf /");
      EXPECT_EQ(json::parse(answer.body), json({{"code", "NOT_FOUND"}, {"message", "Plan was not found."}}))
          << outcome << " " << id;
    }
  }
  EXPECT_TRUE(rows("SELECT plan_id AS a FROM ai_audit").empty());
}

TEST(PlanApprovalsTest, AClaimDroppedUnrunReturnsThePlanToApproved) {
  ai::PlanApprovals approvals;
  AiPlan plan;
  plan.id = "p1";
  plan.plan_kind = "shell";
  plan.target = {"local", "t1", std::nullopt, std::nullopt};
  plan.action.command = "uptime";
  approvals.propose({plan});
  approvals.record_decision({"p1", "approved", std::nullopt});
  {
    auto claim = approvals.claim_shell("p1", "t1", "local", "uptime\n");
    ASSERT_TRUE(claim);
    EXPECT_EQ(approvals.claim_shell("p1", "t1", "local", "uptime\n").error().message, "This plan is already running.");
    EXPECT_EQ(approvals.claim_mcp("p1", "s", "t", "{}").error().message, "This plan is already running.");
  }
  auto again = approvals.claim_shell("p1", "t1", "local", "uptime");  // no line end: typed, not yet run
  ASSERT_TRUE(again);
  again->mark_run();
  EXPECT_EQ(approvals.claim_shell("p1", "t1", "local", "uptime\n").error().message, "This plan has already run.");
  EXPECT_EQ(approvals.claim_shell("unknown", "t1", "local", "uptime\n").error().code, std::string("FORBIDDEN"));
}

TEST(PlanApprovalsTest, TheOldestProposalsAreForgottenBeyondTheBound) {
  ai::PlanApprovals approvals;
  std::vector<AiPlan> plans(ai::PlanApprovals::kRemembered + 1);
  for (std::size_t i = 0; i < plans.size(); ++i) {
    plans[i].id = "p" + std::to_string(i);
    plans[i].plan_kind = "shell";
    plans[i].target = {"ssh", "s1", std::nullopt, std::nullopt};
    plans[i].action.command = "true";
  }
  approvals.propose(plans);
  for (const auto& plan : plans) approvals.record_decision({plan.id, "approved", std::nullopt});
  EXPECT_EQ(approvals.claim_shell("p0", "s1", "ssh", "true\n").error().message, "Approve this plan before running it.");
  EXPECT_FALSE(approvals.knows("p0"));
  EXPECT_TRUE(approvals.claim_shell("p1", "s1", "ssh", "true\n"));
  EXPECT_TRUE(approvals.claim_shell("p" + std::to_string(ai::PlanApprovals::kRemembered), "s1", "ssh", "true\n"));
}

class AiPlanSshTest : public AiPlanTest {
 protected:
  void SetUp() override {
    KORVELT_REQUIRE_PEER(sshd.running(), "the test sshd: " << sshd.failure());
    AiPlanTest::SetUp();
    ASSERT_TRUE(core.secrets().set(secret_ref("key:key1"), sshd.client_private_key()));
  }

  std::string connect() {
    const std::string args = json{{"request",
                                   {{"hostId", "host1"},
                                    {"hostLabel", "Test"},
                                    {"address", "127.0.0.1"},
                                    {"port", sshd.port()},
                                    {"username", sshd.user()},
                                    {"authMethod", "key"},
                                    {"privateKey", "key1"},
                                    {"cols", 80},
                                    {"rows", 24}}}}
                                 .dump();
    auto pending = std::async(std::launch::async, [&] { return core.call("ssh_connect", args); });
    bool answered = false;
    while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      const auto prompts = core.events().named("ssh:host-key");
      if (!prompts.empty() && !answered) {
        core.call("ssh_accept_host_key", json{{"sessionId", *payload_field(prompts.back(), "sessionId")}}.dump());
        answered = true;
      }
    }
    const auto connected = pending.get();
    EXPECT_TRUE(connected.ok) << connected.body;
    return connected.ok ? json::parse(connected.body)["id"].get<std::string>() : "";
  }

  testing_support::TestSshd sshd;
};

TEST_F(AiPlanSshTest, AnEchoProposedPlanRunsInTheSessionOnlyAfterItsApproval) {
  const std::string session = connect();
  ASSERT_FALSE(session.empty());
  const std::string plan = propose_one("echo remote-$((6*7))", session, "ssh");
  EXPECT_EQ(json::parse(execute(plan, session, "echo remote-$((6*7))\n", "ssh").body), forbidden(kNotApproved));
  ASSERT_TRUE(decide(plan, "approved", "echo remote-$((6*7))").ok);
  ASSERT_TRUE(execute(plan, session, "echo remote-$((6*7))\n", "ssh").ok);
  ASSERT_TRUE(ran(session, "remote-42", "ssh:data"));
  const std::string output = core.output_of("ssh:data", session);
  EXPECT_EQ(output.find("remote-42"), output.rfind("remote-42"));
  expect_one_run_recorded(plan, session, "ssh", "Test", "echo remote-$((6*7))\n");

  // An edit to nothing sends nothing and is still recorded.
  const std::string empty = propose_one("uptime", session, "ssh");
  ASSERT_TRUE(decide(empty, "edited", "").ok);
  ASSERT_TRUE(execute(empty, session, "", "ssh").ok);
  EXPECT_EQ(audit_rows("plan_execute").back(), json({empty, "ssh", "Test", "", "ok"}));
}

}  // namespace
}  // namespace korvelt
