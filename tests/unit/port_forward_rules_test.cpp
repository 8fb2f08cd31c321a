/*
 * Runs the port forward commands against a database holding two hosts, covering create, list, get,
 * update and delete, then the commands that act on a session. A test starts from one valid rule,
 * changes the fields it is about and compares the reply or the exact error. States that the
 * commands would not produce, such as old timestamps or broken rows, are written by SQL and then
 * read back through the commands. Several tests pin the order of the checks by breaking two things
 * at once and looking at which one is reported.
 */
#include <string>
#include <vector>

#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

// A local forward that passes the input checks unchanged, provided host_id names a stored host.
json rule_input(const std::string& host_id, const std::string& label) {
  return {{"hostId", host_id}, {"label", label},      {"kind", "local"},  {"bindHost", "127.0.0.1"},
          {"bindPort", 8080},  {"targetHost", "db"}, {"targetPort", 5432}, {"enabled", true}};
}

// merge_patch follows JSON Merge Patch, where a null in change removes the key instead of setting
// it to null. A case with targetPort set to nullptr therefore sends a rule with no target port at
// all.
json merged(json base, const json& change) {
  base.merge_patch(change);
  return base;
}

class PortForwardRulesTest : public testing_support::InventoryTest {
 protected:
  // The hosts go in by SQL, so these tests do not rely on the host commands. Ids other than h1 and
  // h2, such as "nope" or "h3", stand for unknown hosts.
  void SetUp() override {
    for (const char* id : {"h1", "h2"}) {
      sql(std::string("INSERT INTO hosts (id, label, address, port, username, tags, auth_method, sort_order, "
                      "created_at, updated_at) VALUES ('") +
          id + "', '" + id + "', '10.0.0.1', 22, 'u', '[]', 'password', 0, 1, 1)");
    }
  }
  json create(const json& input) { return ok("port_forwards_create", {{"input", input}}); }
  // Keeps the order of the reply, so comparing the result checks the sorting as well as which
  // rules are listed.
  std::vector<std::string> labels(const json& args = json::object()) {
    std::vector<std::string> out;
    for (const auto& rule : ok("port_forwards_list", args)) out.push_back(rule["label"]);
    return out;
  }
};

TEST_F(PortForwardRulesTest, CreateStoresTrimmedTextsAndReadsTheRuleBack) {
  // The change puts hostId back to plain "h1" because host ids are looked up exactly as given; the
  // spaces to be trimmed are in the other texts.
  const json rule = create(merged(rule_input(" h1", ""), {{"hostId", "h1"}, {"label", "  Web  "},
                                                           {"targetHost", "   "}, {"bindHost", " 0.0.0.0 "}}));
  EXPECT_TRUE(rule["id"].get<std::string>().starts_with("pf-")) << rule;
  // The 3 characters of "pf-" plus 36 more.
  EXPECT_EQ(rule["id"].get<std::string>().size(), 39u);
  EXPECT_EQ(rule["label"], "Web");
  EXPECT_EQ(rule["bindHost"], "0.0.0.0");
  EXPECT_EQ(rule["targetHost"], "") << "a blank target host is stored as the empty text, not null";
  EXPECT_EQ(rule["createdAt"], rule["updatedAt"]);
  EXPECT_EQ(ok("port_forwards_get", {{"id", rule["id"]}}), rule);

  // Leaving a key out is not the same as sending it blank: a missing targetHost reads back as
  // null, while the blank one above became empty text. A missing bindHost falls back to loopback,
  // and a missing enabled to false.
  json defaults = rule_input("h1", "Defaults");
  defaults.erase("bindHost");
  defaults.erase("targetHost");
  defaults.erase("enabled");
  const json stored = create(defaults);
  EXPECT_EQ(stored["bindHost"], "127.0.0.1");
  EXPECT_TRUE(stored["targetHost"].is_null());
  EXPECT_EQ(stored["enabled"], false);
  // The raw body is searched because a parsed json object no longer shows the order in which the
  // keys were sent. This pins id as the first key and the last three side by side.
  const std::string body = core.call("port_forwards_get", json{{"id", stored["id"]}}.dump()).body;
  EXPECT_TRUE(body.starts_with(R"({"id":"pf-)")) << body;
  EXPECT_NE(body.find(R"("targetHost":null,"targetPort":5432,"enabled":false)"), std::string::npos) << body;
}

TEST_F(PortForwardRulesTest, ChecksStopAtTheFirstFailureBeforeTheDatabase) {
  struct Case {
    const char* name;
    json change;
    json expected;
  };
  // Rows that break two rules show which check runs first: a blank label wins over an empty host
  // id, and bind port 0 over a blank bind host. Target port 0 counts as missing for a remote rule,
  // but for a dynamic one, which may go without a port, it is a value out of range.
  const std::vector<Case> cases = {
      {"blank label first", {{"label", " "}, {"hostId", ""}}, error("VALIDATION", "Port forward label is required.")},
      {"blank host id", {{"hostId", " \t"}}, error("VALIDATION", "Host id is required.")},
      {"bind port before bind host", {{"bindPort", 0}, {"bindHost", " "}},
       error("VALIDATION", "Bind port must be between 1 and 65535.")},
      {"blank bind host", {{"bindHost", "  "}}, error("VALIDATION", "Bind host is required.")},
      {"local without target port", {{"targetPort", nullptr}},
       error("VALIDATION", "Local and remote forwards require a target port.")},
      {"remote with target port 0", {{"kind", "remote"}, {"targetPort", 0}},
       error("VALIDATION", "Local and remote forwards require a target port.")},
      {"dynamic with target port 0 is refused here, not by the table",
       {{"kind", "dynamic"}, {"targetPort", 0}}, error("VALIDATION", "Target port must be between 1 and 65535.")},
      {"host looked up untrimmed", {{"hostId", " h1"}}, not_found("Host")},
      {"unknown host", {{"hostId", "nope"}}, not_found("Host")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected("port_forwards_create", {{"input", merged(rule_input("h1", "r"), c.change)}}), c.expected)
        << c.name;
  }
  EXPECT_EQ(count("port_forwards"), 0);
  // A dynamic rule may leave out the target port, and it reads back as null.
  json dynamic = merged(rule_input("h1", "socks"), {{"kind", "dynamic"}});
  dynamic.erase("targetPort");
  EXPECT_EQ(create(dynamic)["targetPort"], nullptr);
}

TEST_F(PortForwardRulesTest, ListsAllHostsOrOneHostByLabelIgnoringCase) {
  // Created in reverse label order, so a list in creation order would not pass.
  create(rule_input("h2", "zeta"));
  create(rule_input("h1", "beta"));
  create(rule_input("h1", "Alpha"));
  const std::vector<std::string> all{"Alpha", "beta", "zeta"};
  EXPECT_EQ(labels(), all);
  // An empty, blank or null host id means no filter, the same as leaving it out. An unknown host
  // gives an empty list, whereas creating a rule for one is an error.
  EXPECT_EQ(labels({{"hostId", ""}}), all);
  EXPECT_EQ(labels({{"hostId", "   "}}), all);
  EXPECT_EQ(labels({{"hostId", nullptr}}), all);
  EXPECT_EQ(labels({{"hostId", "h1"}}), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(labels({{"hostId", "h3"}}), std::vector<std::string>{});
}

TEST_F(PortForwardRulesTest, UpdateRewritesEverythingButIdAndCreationTime) {
  const json rule = create(rule_input("h1", "web"));
  // Moves both times back to 5, so the test needs no clock tick between create and update:
  // createdAt must still be 5 and updatedAt must be greater.
  sql("UPDATE port_forwards SET created_at = 5, updated_at = 5");
  const json changed = ok("port_forwards_update",
                          {{"id", rule["id"]},
                           {"input", merged(rule_input("h2", " api "), {{"kind", "remote"}, {"enabled", false}})}});
  EXPECT_EQ(changed["id"], rule["id"]);
  EXPECT_EQ(changed["hostId"], "h2");
  EXPECT_EQ(changed["label"], "api");
  EXPECT_EQ(changed["kind"], "remote");
  EXPECT_EQ(changed["enabled"], false);
  EXPECT_EQ(changed["createdAt"], 5);
  EXPECT_GT(changed["updatedAt"].get<std::int64_t>(), 5);

  EXPECT_EQ(rejected("port_forwards_update", {{"id", "pf-none"}, {"input", rule_input("nope", "x")}}),
            not_found("Host"))
      << "the host is checked before the rule";
  EXPECT_EQ(rejected("port_forwards_update", {{"id", "pf-none"}, {"input", rule_input("h1", "x")}}),
            not_found("Port forward"));
}

TEST_F(PortForwardRulesTest, DeleteAndTheHostsCascade) {
  const json a = create(rule_input("h1", "a"));
  const json b = create(rule_input("h2", "b"));
  EXPECT_EQ(ok("port_forwards_delete", {{"id", a["id"]}}), nullptr);
  // Deleting twice is an error, not a quiet success.
  EXPECT_EQ(rejected("port_forwards_delete", {{"id", a["id"]}}), not_found("Port forward"));
  EXPECT_EQ(rejected("port_forwards_get", {{"id", a["id"]}}), not_found("Port forward"));
  // The host is deleted directly in the database, so its rule has to disappear without any command
  // being called.
  sql("DELETE FROM hosts WHERE id = 'h2'");
  EXPECT_EQ(rejected("port_forwards_get", {{"id", b["id"]}}), not_found("Port forward"));
}

TEST_F(PortForwardRulesTest, AStoredRowThatDoesNotReadFailsTheWholeList) {
  create(rule_input("h1", "good"));
  const json bad = create(rule_input("h1", "bad"));
  // One connection with the table's checks off stands for a file written by something else.
  auto unchecked = pool().acquire();
  ASSERT_TRUE(unchecked);
  // SQLite keeps this setting per connection, so the forced writes must run on this one; on
  // another, the table's checks would still apply.
  ASSERT_TRUE((*unchecked)->execute("PRAGMA ignore_check_constraints = ON"));
  auto force = [&](const std::string& statement) { ASSERT_TRUE((*unchecked)->execute(statement)) << statement; };
  struct Case {
    const char* name;
    std::string set;
    json expected;
  };
  const std::vector<Case> cases = {
      {"unknown kind", "kind = 'socks'", error("VALIDATION", "Port forward kind must be local, remote, or dynamic.")},
      {"kind compared exactly", "kind = 'Local'",
       error("VALIDATION", "Port forward kind must be local, remote, or dynamic.")},
      {"bind port too large", "bind_port = 65536",
       error("DATABASE", "The local database operation failed. Please try again.")},
      {"negative target port", "target_port = -1",
       error("DATABASE", "The local database operation failed. Please try again.")},
  };
  for (const auto& c : cases) {
    // Each write first puts the kind and both ports back to readable values, so no case inherits
    // the damage of the one before. c.set has to come last: when a column is named twice, SQLite
    // takes the rightmost assignment, so kind = 'local' followed by kind = 'socks' stores 'socks'.
    force("UPDATE port_forwards SET kind = 'local', bind_port = 8080, target_port = 1, " + c.set + " WHERE id = '" +
        bad["id"].get<std::string>() + "'");
    EXPECT_EQ(rejected("port_forwards_list"), c.expected) << c.name;
    EXPECT_EQ(rejected("port_forwards_get", {{"id", bad["id"]}}), c.expected) << c.name;
  }
  // There is no WHERE, so both rules get these values and rows[0] can be checked whichever rule
  // sorts first.
  force("UPDATE port_forwards SET kind = 'dynamic', bind_port = 0, target_port = NULL, enabled = 7");
  const json rows = ok("port_forwards_list");
  EXPECT_EQ(rows[0]["bindPort"], 0) << "0 reads back: only the input checks refuse it";
  EXPECT_EQ(rows[0]["enabled"], true) << "any value but 0 is enabled";
}

TEST_F(PortForwardRulesTest, LiveCommandsReadTheRuleBeforeTheSession) {
  const json rule = create(rule_input("h1", "web"));
  // No session "s" is opened here, so both start calls fail, and the error tells how far each one
  // got: an unknown rule is reported first, and a stored rule lets the call go on to the session.
  EXPECT_EQ(rejected("port_forwards_start_session", {{"sessionId", "s"}, {"forwardId", "pf-none"}}),
            not_found("Port forward"));
  EXPECT_EQ(rejected("port_forwards_start_session", {{"sessionId", "s"}, {"forwardId", rule["id"]}}),
            not_found("Session"));
  EXPECT_EQ(rejected("port_forwards_stop_session", {{"sessionId", "s"}, {"forwardId", rule["id"]}}),
            not_found("Session"));
  // These two commands name no rule, so the missing session is what they report.
  EXPECT_EQ(rejected("port_forwards_apply_session", {{"sessionId", "s"}}), not_found("Session"));
  EXPECT_EQ(rejected("port_forwards_active_list", {{"sessionId", "s"}}), not_found("Session"));
}

}  // namespace
}  // namespace korvelt
