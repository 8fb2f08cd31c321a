/*
 * Runs the settings and known-host commands through the dispatcher and checks both the JSON answer
 * and the rows behind it. The settings tests start from one fully valid input and change a few
 * keys, so a rejection can be traced to those keys alone. Raw SQL looks past the commands, to
 * whether the 'default' row exists and to the exact text of its config column. The known-host
 * tests insert rows with raw SQL, then list and remove them through the commands. googletest
 * builds a new fixture, and with it a new core, for each test.
 */
#include <string>
#include <vector>

#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

// Every value is valid and differs from the fresh defaults (16 against 14 for the font size, 2222
// against 22 for the port), so a field that an update failed to store would show its default and
// break the comparison.
json settings_input() {
  return {{"theme", "light"},         {"fontFamily", "Fira Code"}, {"fontSize", 16},
          {"cursorStyle", "bar"},     {"scrollback", 5000},        {"defaultPort", 2222},
          {"defaultUser", "ops"},     {"confirmDisconnect", false}, {"autoUpdate", false},
          {"telemetry", true},        {"localShell", "/bin/zsh"},  {"restoreTabs", false},
          {"reconnectEnabled", false}, {"deployEnabled", false}};
}

class InventorySettingsTest : public testing_support::InventoryTest {
 protected:
  // A failed query gives -1, which matches neither 0 nor 1, so it can't pass for "no row yet".
  std::int64_t default_rows() {
    auto rows = pool().fetch_optional("SELECT COUNT(*) AS n FROM settings WHERE id = 'default'",
                                      [](db::RowReader& row) { return row.finish(row.integer("n")); });
    return rows && *rows ? **rows : -1;
  }
  // Returns the column text unparsed, so comparisons also cover key order and spacing. A failed
  // query and a missing row both give an empty string.
  std::string stored_config() {
    auto rows = pool().fetch_optional("SELECT config FROM settings WHERE id = 'default'",
                                      [](db::RowReader& row) { return row.finish(row.text("config")); });
    return rows && *rows ? **rows : std::string();
  }
};

// The order matters: reading the settings is what creates the row, so the count comes after the
// get. InvalidInputCreatesNoRow shows the table without that row.
TEST_F(InventorySettingsTest, FreshDatabaseGivesTheDefaultsAndStoresThem) {
  const json expected = {{"id", "default"},       {"theme", "dark"},       {"fontFamily", "JetBrains Mono"},
                         {"fontSize", 14},        {"cursorStyle", "block"}, {"scrollback", 10000},
                         {"defaultPort", 22},     {"defaultUser", nullptr}, {"confirmDisconnect", true},
                         {"autoUpdate", true},    {"telemetry", false},     {"localShell", nullptr},
                         {"restoreTabs", true},   {"reconnectEnabled", true}, {"deployEnabled", true}};
  EXPECT_EQ(ok("settings_get"), expected);
  EXPECT_EQ(default_rows(), 1);
}

// Each case overlays its change on a valid input. Cases with two bad keys fix the order of the
// checks: font size 33 with scrollback 1 must answer about the font size, and scrollback 100001
// with port 0 about the scrollback.
TEST_F(InventorySettingsTest, BoundsAndCheckOrder) {
  struct Case {
    const char* name;
    json change;
    const char* message;  // nullptr: accepted
  };
  // Limits are probed on both sides: 7 and 33 are refused for the font size while 8 and 32 pass,
  // and a font family of 120 bytes passes while 121 bytes fail.
  const std::vector<Case> cases = {
      {"theme first", {{"theme", "neon"}, {"fontSize", 1}},
       "Theme must be system, light, dark, solarized-dark, or one-dark."},
      {"blank font family", {{"fontFamily", "  "}, {"fontSize", 1}}, "Font family is required."},
      {"font family of 121 bytes", {{"fontFamily", std::string(121, 'f')}},
       "Keep font family names under 120 characters."},
      {"font family of 120 bytes", {{"fontFamily", std::string(120, 'f')}}, nullptr},
      {"font size 7", {{"fontSize", 7}}, "Font size must be between 8 and 32."},
      {"font size 8", {{"fontSize", 8}}, nullptr},
      {"font size 32", {{"fontSize", 32}}, nullptr},
      {"font size 33", {{"fontSize", 33}, {"scrollback", 1}}, "Font size must be between 8 and 32."},
      {"cursor", {{"cursorStyle", "beam"}}, "Cursor style must be block, underline, or bar."},
      {"scrollback 99", {{"scrollback", 99}}, "Scrollback must be between 100 and 100000."},
      {"scrollback 100", {{"scrollback", 100}}, nullptr},
      {"scrollback 100000", {{"scrollback", 100000}}, nullptr},
      {"scrollback 100001", {{"scrollback", 100001}, {"defaultPort", 0}}, "Scrollback must be between 100 and 100000."},
      {"port 0", {{"defaultPort", 0}}, "Default port must be between 1 and 65535."},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case, so a bad value from one case can't leak into the next.
    json input = settings_input();
    input.update(c.change);
    // Uses core.call directly because the fixture's ok() and rejected() each expect one fixed
    // outcome, while here it depends on the case.
    auto answer = core.call("settings_update", json{{"input", input}}.dump());
    if (c.message == nullptr) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.body;
    } else {
      EXPECT_EQ(json::parse(answer.body), error("VALIDATION", c.message)) << c.name;
    }
  }
}

// Validation has to run before the row is created. No settings_get may come first here, since that
// call would store the defaults and make the count 1.
TEST_F(InventorySettingsTest, InvalidInputCreatesNoRow) {
  json input = settings_input();
  input["fontSize"] = 0;
  rejected("settings_update", {{"input", input}});
  EXPECT_EQ(default_rows(), 0);
}

TEST_F(InventorySettingsTest, UpdateStoresTheCleanedInputAndTheWholeConfig) {
  json input = settings_input();
  input["theme"] = "  dark ";
  input["fontFamily"] = " Fira Code ";
  input["cursorStyle"] = "bar  ";
  const json updated = ok("settings_update", {{"input", input}});
  // Font family and cursor style keep their values from settings_input, so the padded input must
  // come back trimmed to exactly those. Only the theme needs a new expected value.
  json expected = settings_input();
  expected["theme"] = "dark";
  expected["id"] = "default";
  for (auto it = expected.begin(); it != expected.end(); ++it) EXPECT_EQ(updated[it.key()], *it) << it.key();
  EXPECT_EQ(ok("settings_get"), updated);
  // These four settings share the config column as one JSON text, with the keys in this fixed
  // order.
  EXPECT_EQ(stored_config(),
            R"({"localShell":"/bin/zsh","restoreTabs":false,"reconnectEnabled":false,"deployEnabled":false})");

  // Plants a config with an unknown key and three known ones missing. The next update must write
  // the column anew: "extra" goes and all four keys are back.
  sql("UPDATE settings SET config = '{\"extra\":1,\"restoreTabs\":false}' WHERE id = 'default'");
  // Blank text means "not set" for these two optional fields and is stored as null, while a blank
  // font family is an error.
  input["defaultUser"] = "   ";
  input["localShell"] = " ";
  input["deployEnabled"] = true;
  const json blanked = ok("settings_update", {{"input", input}});
  EXPECT_TRUE(blanked["defaultUser"].is_null());
  EXPECT_TRUE(blanked["localShell"].is_null());
  EXPECT_EQ(stored_config(),
            R"({"localShell":null,"restoreTabs":false,"reconnectEnabled":false,"deployEnabled":true})");
}

class InventoryKnownHostsTest : public testing_support::InventoryTest {
 protected:
  // Values are pasted between single quotes in the SQL, so arguments must not contain one. The
  // fingerprint follows from the id: "old" gives "SHA256:old".
  void add(const std::string& id, const std::string& address, const std::string& algorithm, int seen) {
    sql("INSERT INTO known_hosts (id, address, algorithm, fingerprint, key_type, first_seen_at, last_seen_at) "
        "VALUES ('" + id + "', '" + address + "', '" + algorithm + "', 'SHA256:" + id + "', 'ed25519', 1, " +
        std::to_string(seen) + ")");
  }
  // Keeps the order of the list answer, so comparing the result also checks the sorting.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& key : ok("known_hosts_list")) out.push_back(key["id"]);
    return out;
  }
};

// Both rows share an address and differ in algorithm, so they must stay separate entries. Raising
// "old" from 100 to 300 flips the order, which shows that last_seen_at decides it and not
// insertion.
TEST_F(InventoryKnownHostsTest, ListsMostRecentlySeenFirst) {
  EXPECT_EQ(ok("known_hosts_list"), json::array());
  add("old", "10.0.0.1:22", "ssh-ed25519", 100);
  add("new", "10.0.0.1:22", "rsa-sha2-512", 200);
  EXPECT_EQ(ids(), (std::vector<std::string>{"new", "old"}));
  sql("UPDATE known_hosts SET last_seen_at = 300 WHERE id = 'old'");
  EXPECT_EQ(ids(), (std::vector<std::string>{"old", "new"}));
  const json first = ok("known_hosts_list")[0];
  EXPECT_EQ(first, json({{"id", "old"},
                         {"address", "10.0.0.1:22"},
                         {"algorithm", "ssh-ed25519"},
                         {"fingerprint", "SHA256:old"},
                         {"keyType", "ed25519"},
                         {"firstSeenAt", 1},
                         {"lastSeenAt", 300}}));
}

// Ids match byte for byte: a leading space or a change of case finds nothing. The later removal of
// "kh_A" succeeds, so the refused attempts left it in place.
TEST_F(InventoryKnownHostsTest, RemoveForgetsExactlyOneRow) {
  add("kh_A", "10.0.0.1:22", "ssh-ed25519", 100);
  add("kh_b", "10.0.0.1:22", "rsa-sha2-512", 200);
  for (const char* id : {" kh_A", "kh_a", "KH_A"}) {
    EXPECT_EQ(rejected("known_hosts_remove", {{"id", id}}), not_found("Known host")) << id;
  }
  EXPECT_TRUE(ok("known_hosts_remove", {{"id", "kh_A"}}).is_null());
  EXPECT_EQ(ids(), (std::vector<std::string>{"kh_b"}));
  // Removing the same id again is an error, not a silent success.
  EXPECT_EQ(rejected("known_hosts_remove", {{"id", "kh_A"}}), not_found("Known host"));
}

}  // namespace
}  // namespace korvelt
