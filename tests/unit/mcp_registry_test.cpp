/*
 * Checks how MCP servers are stored, listed, changed and deleted through the commands, and how the
 * values of their environment variables are kept apart from them. A server's row holds the names
 * of its variables, and the keyring holds the values under a target made of the server id and the
 * name. Tests act through the commands, then look at the list, the raw answer or the keyring
 * backend. Direct SQL and injected keyring faults produce states that the commands alone would
 * not.
 */
#include <string>
#include <vector>

#include "storage/repositories/mcp_servers_repository.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

// The least input that is accepted: without a transport the server is stdio, and stdio needs a
// command.
json stdio_input(const std::string& name) { return {{"name", name}, {"command", "python3"}}; }

// Follows JSON merge patch: a field in the change replaces the one in the base, arrays are
// replaced whole, and null would remove a field. The base is a copy, so the caller's value stays
// as it was.
json merged(json base, const json& change) {
  base.merge_patch(change);
  return base;
}

class McpRegistryTest : public testing_support::McpTest {
 protected:
  json create(const json& input) { return ok("mcp_servers_create", {{"input", input}}); }
  // Keeps the order of the list command, so a test can check the sorting by position.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& server : ok("mcp_servers_list")) out.push_back(server["name"]);
    return out;
  }
  std::string env_value(const std::string& server_id, const std::string& name) {
    return backend->bytes_of("mcp:" + server_id + ":env:" + name + ".Korvelt").value_or("<none>");
  }
};

TEST_F(McpRegistryTest, CreateStoresWhatWasSentNormalisedAndReadsTheServerBack) {
  // Single fields are trimmed, and the blank cwd becomes null while the blank command becomes an
  // empty string. List elements keep their blanks, empty strings and duplicates, since a blank may
  // be part of an argument.
  const json server = create({{"name", "  Files  "},
                              {"transport", " http "},
                              {"url", " https://tools.example.test/mcp "},
                              {"command", "   "},
                              {"args", {" -v", ""}},
                              {"cwd", "  "},
                              {"allowedTools", {"read_file", "read_file"}},
                              {"envKeys", {" TOKEN "}}});
  const std::string id = server["id"];
  EXPECT_TRUE(id.starts_with("mcp-")) << id;
  EXPECT_EQ(id.size(), 40u);
  EXPECT_EQ(server["name"], "Files");
  EXPECT_EQ(server["transport"], "http");
  EXPECT_EQ(server["url"], "https://tools.example.test/mcp");
  EXPECT_EQ(server["command"], "") << "an HTTP server needs no command";
  EXPECT_EQ(server["args"], json({" -v", ""})) << "list elements are kept exactly";
  EXPECT_TRUE(server["cwd"].is_null());
  EXPECT_EQ(server["allowedTools"], json({"read_file", "read_file"}));
  EXPECT_EQ(server["envKeys"], json({" TOKEN "}));
  EXPECT_EQ(server["enabled"], false);
  EXPECT_EQ(server["allowAllTools"], false);
  EXPECT_TRUE(server["lastError"].is_null());
  EXPECT_TRUE(server["lastConnectedAt"].is_null());
  EXPECT_EQ(server["createdAt"], server["updatedAt"]);

  // The raw text is searched because json sorts its keys on parsing, which would hide the order in
  // which the fields are sent.
  const std::string body = core.call("mcp_servers_list").body;
  EXPECT_NE(body.find(R"("envKeys":[" TOKEN "],"lastError":null,"lastConnectedAt":null,"createdAt":)"),
            std::string::npos)
      << body;
}

TEST_F(McpRegistryTest, TransportWordsAndTheirRequiredFields) {
  struct Case {
    const char* why;
    // Laid over a valid stdio input, so a case names only what differs from it.
    json change;
    // A string means the server must be accepted with that transport; an object is the whole error
    // body.
    json expected;  // the stored transport, or the rejection
  };
  // Transport words are matched by exact case, so "HTTP" counts as unknown and falls back to
  // stdio, which passes here because the base input brings a command. The case with a blank name
  // and a blank command fixes the order of the checks: the name is reported. One bad environment
  // name refuses the whole input, although TOKEN beside it is valid.
  const std::vector<Case> cases = {
      {"absent transport is stdio", json::object(), "stdio"},
      {"sse is stored as http", {{"transport", "sse"}, {"url", "https://h/"}}, "http"},
      {"capital HTTP demands a command and is stdio", {{"transport", "HTTP"}}, "stdio"},
      {"an unknown word is stdio", {{"transport", "pipe"}}, "stdio"},
      {"blank name first", {{"name", " \t"}, {"command", ""}}, error("VALIDATION", "MCP server name is required.")},
      {"http without a URL", {{"transport", "http"}}, error("VALIDATION", "MCP server URL is required for HTTP transport.")},
      {"sse with a blank URL", {{"transport", "sse"}, {"url", "  "}},
       error("VALIDATION", "MCP server URL is required for HTTP transport.")},
      {"stdio without a command", {{"command", " "}},
       error("VALIDATION", "MCP server command is required for stdio transport.")},
      {"an environment name that would set another variable", {{"envKeys", {"TOKEN", "PATH=/tmp"}}},
       error("VALIDATION", "Environment variable names may hold only letters, digits and underscores, and may not "
                           "start with a digit.")},
  };
  for (const auto& c : cases) {
    // Called without the ok helper, because some cases must succeed and others fail.
    auto answer = core.call("mcp_servers_create", json{{"input", merged(stdio_input("S"), c.change)}}.dump());
    const json body = json::parse(answer.body);
    if (c.expected.is_string()) {
      EXPECT_TRUE(answer.ok) << c.why << ": " << answer.body;
      EXPECT_EQ(body["transport"], c.expected) << c.why;
    } else {
      EXPECT_FALSE(answer.ok) << c.why;
      EXPECT_EQ(body, c.expected) << c.why;
    }
  }
  // The URL is not needed for stdio but is still trimmed and kept, and a blank one becomes null.
  const json kept = create(merged(stdio_input("U"), {{"url", " http://x/ "}}));
  EXPECT_EQ(kept["url"], "http://x/") << "a stdio server keeps its URL";
  EXPECT_TRUE(create(merged(stdio_input("V"), {{"url", "  "}}))["url"].is_null());
}

TEST_F(McpRegistryTest, ListOrdersByNameIgnoringCaseAndReadsBadListsAsEmpty) {
  for (const char* name : {"beta", "Alpha", "alpha", "Gamma"}) create(stdio_input(name));
  // Sorting by bytes would give Alpha, Gamma, alpha, beta and put beta last. Alpha and alpha are
  // equal when case is ignored, so their order is left open and the first two places are not
  // checked.
  EXPECT_EQ(names().size(), 4u);
  EXPECT_EQ(names()[3], "Gamma");
  EXPECT_EQ(names()[2], "beta");

  const json server = create(merged(stdio_input("Odd"), {{"args", {"a"}}, {"envKeys", {"T"}}}));
  const std::string id = server["id"];
  // The three lists are bad in different ways: an object instead of an array, text after a valid
  // array, and a number where a string belongs. Each must read as empty without making the whole
  // list command fail.
  sql("UPDATE mcp_servers SET env_keys_json = '{\"a\":1}', allowed_tools_json = '[\"x\"] trailing', "
      "args_json = '[1]', enabled = 2 WHERE id = '" + id + "'");
  for (const auto& listed : ok("mcp_servers_list")) {
    if (listed["id"] != id) continue;
    EXPECT_EQ(listed["envKeys"], json::array());
    EXPECT_EQ(listed["allowedTools"], json::array());
    EXPECT_EQ(listed["args"], json::array());
    EXPECT_EQ(listed["enabled"], true) << "any non-zero flag is true";
    EXPECT_EQ(listed["name"], "Odd");
  }
}

TEST_F(McpRegistryTest, UpdateReplacesEveryEditableFieldAndKeepsTheRest) {
  const json server = create(stdio_input("Old"));
  const std::string id = server["id"];
  // Stored before the update, so that the check below can show the update leaves it alone.
  ASSERT_TRUE(record_mcp_connection_result(pool(), id, std::string("boom")));
  // The update follows the same rules as create: "sse" is stored as http, and the empty command is
  // accepted with it.
  const json changed = ok("mcp_servers_update",
                          {{"id", id},
                           {"input", {{"name", "New"}, {"transport", "sse"}, {"url", "https://h/"}, {"command", ""},
                                      {"enabled", true}, {"allowAllTools", true}}}});
  EXPECT_EQ(changed["name"], "New");
  EXPECT_EQ(changed["transport"], "http");
  EXPECT_EQ(changed["enabled"], true);
  EXPECT_EQ(changed["allowAllTools"], true);
  EXPECT_EQ(changed["createdAt"], server["createdAt"]);
  EXPECT_EQ(changed["lastError"], "boom") << "the connection result is not the user's to edit";

  // The id is compared exactly; a trailing blank makes it another id.
  EXPECT_EQ(rejected("mcp_servers_update", {{"id", id + " "}, {"input", stdio_input("X")}}),
            error("NOT_FOUND", "MCP server was not found."));
  EXPECT_EQ(rejected("mcp_servers_update", {{"id", "mcp-none"}, {"input", stdio_input("X")}}),
            error("NOT_FOUND", "MCP server was not found."));
  EXPECT_EQ(rejected("mcp_servers_update", {{"id", id}, {"input", stdio_input(" ")}}),
            error("VALIDATION", "MCP server name is required."));
  // The refused updates neither added a row for the unknown ids nor changed the existing one.
  EXPECT_EQ(ok("mcp_servers_list").size(), 1u);
  EXPECT_EQ(ok("mcp_servers_list")[0]["name"], "New");
}

TEST_F(McpRegistryTest, ConnectionResultsClearEachOther) {
  const std::string id = create(stdio_input("S"))["id"];
  // A text records a failure and nullopt a success. The failure leaves lastConnectedAt null here,
  // and the success then removes the error and sets the time.
  ASSERT_TRUE(record_mcp_connection_result(pool(), id, std::string("Could not start MCP server: gone")));
  json server = ok("mcp_servers_list")[0];
  EXPECT_EQ(server["lastError"], "Could not start MCP server: gone");
  EXPECT_TRUE(server["lastConnectedAt"].is_null());
  ASSERT_TRUE(record_mcp_connection_result(pool(), id, std::nullopt));
  server = ok("mcp_servers_list")[0];
  EXPECT_TRUE(server["lastError"].is_null());
  EXPECT_TRUE(server["lastConnectedAt"].is_number_integer());
  EXPECT_TRUE(record_mcp_connection_result(pool(), "mcp-none", std::nullopt)) << "an id without a row is no failure";
}

TEST_F(McpRegistryTest, EnvironmentValuesLiveInTheKeyringAndOnlyTheirNamesOnTheServer) {
  const json server = create(merged(stdio_input("S"), {{"envKeys", {" TOKEN "}}}));
  const std::string id = server["id"];

  // Unlike the names sent on create, the key is trimmed before it is stored, and so is the value.
  // TOKEN therefore joins the list beside the older name with blanks.
  json after = ok("mcp_env_set_key", {{"serverId", id}, {"key", " TOKEN "}, {"value", "  s3cret  "}});
  EXPECT_EQ(env_value(id, "TOKEN"), "s3cret");
  EXPECT_EQ(after["envKeys"], json({" TOKEN ", "TOKEN"})) << "the stored name with blanks is another name";
  // Searching the raw answer covers every field, so the value cannot slip out under an unexpected
  // name.
  EXPECT_EQ(core.call("mcp_servers_list").body.find("s3cret"), std::string::npos);

  // The name is already listed, so only the keyring changes: the list and updatedAt stay the same
  // while the new value replaces the old.
  const json again = ok("mcp_env_set_key", {{"serverId", id}, {"key", "TOKEN"}, {"value", "other"}});
  EXPECT_EQ(again["envKeys"], after["envKeys"]);
  EXPECT_EQ(again["updatedAt"], after["updatedAt"]);
  EXPECT_EQ(env_value(id, "TOKEN"), "other");
  EXPECT_EQ(ok("mcp_env_set_key", {{"serverId", id}, {"key", "token"}, {"value", "v"}})["envKeys"],
            json({" TOKEN ", "TOKEN", "token"}))
      << "names differing in case are different names";

  ok("mcp_env_clear_key", {{"serverId", id}, {"key", "TOKEN"}});
  EXPECT_EQ(env_value(id, "TOKEN"), "<none>");
  EXPECT_EQ(ok("mcp_servers_list")[0]["envKeys"].size(), 3u) << "clearing a value keeps its name listed";
  // Clearing a name that was never set succeeds, so the caller need not check first.
  EXPECT_TRUE(ok("mcp_env_clear_key", {{"serverId", id}, {"key", "NEVER_SET"}}).is_null());
}

TEST_F(McpRegistryTest, EnvironmentValuesAreRefusedBeforeAnythingIsWritten) {
  const std::string id = create(stdio_input("S"))["id"];
  struct Case {
    const char* why;
    std::string server_id;
    const char* key;
    const char* value;
    json expected;
  };
  // The first case has two faults, a blank name and an unknown server, and shows that the name is
  // checked before the server is looked up.
  const std::vector<Case> cases = {
      {"blank name, also for an unknown server", "mcp-none", " ", "v",
       error("VALIDATION", "Environment variable name is required.")},
      {"blank value", id, "TOKEN", "  ", error("VALIDATION", "Environment variable value is required.")},
      {"a name the environment cannot carry", id, "MY-TOKEN", "v",
       error("VALIDATION", "Environment variable names may hold only letters, digits and underscores, and may not "
                           "start with a digit.")},
      {"no value is stored for a server that does not exist", "mcp-none", "TOKEN", "v",
       error("NOT_FOUND", "MCP server was not found.")},
      {"the id is used untrimmed", id + " ", "TOKEN", "v", error("NOT_FOUND", "MCP server was not found.")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected("mcp_env_set_key", {{"serverId", c.server_id}, {"key", c.key}, {"value", c.value}}), c.expected)
        << c.why;
  }
  // Checked after all the cases: a value written before the server lookup would leave an entry
  // here that belongs to no server.
  EXPECT_TRUE(backend->targets().empty());
  EXPECT_EQ(ok("mcp_servers_list")[0]["envKeys"], json::array());
}

TEST_F(McpRegistryTest, DeletingAServerDeletesItsStoredValues) {
  const std::string id = create(stdio_input("S"))["id"];
  const std::string other = create(stdio_input("T"))["id"];
  // The value is long on purpose. The search below looks for the server id in each target, so it
  // would also find a leftover if the value were held in several entries.
  ok("mcp_env_set_key", {{"serverId", id}, {"key", "TOKEN"}, {"value", std::string(3000, 'x')}});
  ok("mcp_env_set_key", {{"serverId", other}, {"key", "TOKEN"}, {"value", "kept"}});

  // Removal fails until the faults are cleared. The values must therefore go before the row: were
  // the row deleted first, a repeated delete would answer NOT_FOUND and the values would stay
  // behind.
  backend->inject(testing_support::MemoryCredentialBackend::Operation::kRemove, "",
                  CredentialFailure::no_storage_access("locked"), -1);
  EXPECT_EQ(rejected("mcp_servers_delete", {{"id", id}})["code"], "KEYCHAIN");
  EXPECT_EQ(ok("mcp_servers_list").size(), 2u) << "the row stays so the delete can be repeated";
  backend->clear_faults();

  EXPECT_TRUE(ok("mcp_servers_delete", {{"id", id}}).is_null());
  EXPECT_EQ(ok("mcp_servers_list").size(), 1u);
  for (const auto& target : backend->targets()) EXPECT_EQ(target.find(id), std::string::npos) << target;
  // The other server uses the same variable name, so this shows that the delete goes by server id
  // and not by name alone.
  EXPECT_EQ(env_value(other, "TOKEN"), "kept");
  EXPECT_EQ(rejected("mcp_servers_delete", {{"id", id}}), error("NOT_FOUND", "MCP server was not found."));
}

TEST(McpCommandsTest, EnvironmentCommandsNeedTheKeyring) {
  // Needs a harness of its own, started without a keyring. The setup error comes although no
  // server "s" exists, so the missing keyring is reported first.
  testing_support::CoreHarness core(false);
  const auto answer = core.call("mcp_env_clear_key", R"({"serverId":"s","key":"K"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, R"({"code":"SETUP","message":"Keyring is not initialised."})");
}

}  // namespace
}  // namespace korvelt
