/*
 * Checks the size limits on text that the commands store: short fields stop at 4 KiB, long ones at
 * 64 KiB, and going over gives a VALIDATION error that names the field. The builders produce valid
 * requests, and a case overrides just the field it is about. One host is created first with texts
 * exactly at their bounds; later cases borrow its id, and the closing counts show it is the only
 * row left.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

// The texts come in pairs, one at the limit and one a byte over: 4 * 1024 = 4096 against 4097, and
// 64 * 1024 = 65536 against 65537. A limit that is off by one fails on one side of a pair.
const std::string kLine(4 * 1024, 'l');
const std::string kOverLine(4 * 1024 + 1, 'l');
const std::string kBody(64 * 1024, 'b');
const std::string kOverBody(64 * 1024 + 1, 'b');

// update replaces the keys named in change and adds those the valid input lacks, such as notes. An
// array given in change replaces the old one whole.
json host(const json& change) {
  json input = {{"label", "web"},          {"address", "10.0.0.1"},       {"port", 22},
                {"username", "deploy"},    {"tags", json::array()},       {"authMethod", "password"}};
  input.update(change);
  return {{"input", input}};
}

json snippet(const json& change) {
  json input = {{"name", "Disk"}, {"command", "df -h"}, {"tags", json::array()}};
  input.update(change);
  return {{"input", input}};
}

json mcp_server(const json& change) {
  json input = {{"name", "Tools"}, {"command", "tool"}, {"args", json::array()}, {"enabled", false}};
  input.update(change);
  return {{"input", input}};
}

// The host id is a parameter because it is known only after the test has created the host.
json profile(const std::string& host_id, const json& change) {
  json input = {{"name", "site"},     {"hostId", host_id},       {"localPath", "/srv/a"}, {"remotePath", "/srv/b"},
                {"environment", "staging"}, {"branch", "main"}, {"syncStrategy", "rsync"}};
  input.update(change);
  return {{"input", input}};
}

// The id goes beside "input", not inside it. args is a copy, so the caller's json stays as it was.
json with_id(json args, const std::string& id) {
  args["id"] = id;
  return args;
}

class PageTextBoundsTest : public testing_support::McpTest {};

// Sizes no real entry reaches are refused before anything is stored, naming the field;
// entries at the bound are taken.
TEST_F(PageTextBoundsTest, OversizedTextFieldsAreRefusedNamingTheField) {
  const std::string stored_host = ok("hosts_create", host({{"label", kLine}, {"notes", kBody}}))["id"];
  const struct {
    const char* why;
    std::string command;
    json args;
    std::string message;
  } cases[] = {
      {"the label that made every list slow", "hosts_create", host({{"label", std::string(16 << 20, 'x')}}),
       "Host label must be at most 4 KiB."},
      {"a label one byte over", "hosts_create", host({{"label", kOverLine}}), "Host label must be at most 4 KiB."},
      {"an address", "hosts_create", host({{"address", kOverLine}}), "Host address must be at most 4 KiB."},
      {"notes", "hosts_create", host({{"notes", kOverBody}}), "Host notes must be at most 64 KiB."},
      {"one tag", "hosts_create", host({{"tags", {"a", kOverLine}}}), "Tag must be at most 4 KiB."},
      {"an update too", "hosts_update", with_id(host({{"username", kOverLine}}), stored_host),
       "Username must be at most 4 KiB."},
      {"a group name", "groups_create", json{{"input", {{"name", kOverLine}}}}, "Group name must be at most 4 KiB."},
      {"a snippet description", "snippets_create", snippet({{"description", kOverBody}}),
       "Snippet description must be at most 64 KiB."},
      {"an MCP server name", "mcp_servers_create", mcp_server({{"name", kOverLine}}),
       "MCP server name must be at most 4 KiB."},
      {"an MCP argument", "mcp_servers_create", mcp_server({{"args", {kOverBody}}}),
       "MCP server argument must be at most 64 KiB."},
      {"a deploy profile path", "deploy_profiles_create", profile(stored_host, {{"remotePath", kOverLine}}),
       "Remote path must be at most 4 KiB."},
      {"a deploy command", "deploy_profiles_create", profile(stored_host, {{"restartCommand", kOverBody}}),
       "Restart command must be at most 64 KiB."},
      {"an AI model", "ai_settings_update",
       json{{"input", {{"enabled", false}, {"localOnly", false}, {"previewContext", false}, {"defaultModel", kOverLine}}}},
       "Default model must be at most 4 KiB."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejected(c.command, c.args), error("VALIDATION", c.message)) << c.why;
  }
  EXPECT_EQ(count("hosts"), 1);
  EXPECT_EQ(count("groups"), 0);
  EXPECT_EQ(count("snippets"), 0);
  EXPECT_EQ(count("mcp_servers"), 0);
  EXPECT_EQ(count("deploy_profiles"), 0);
  // The refused update carried the builder's label "web", so a write that slipped through would
  // show here as "web" instead of the 4 KiB label.
  EXPECT_EQ(ok("hosts_get", {{"id", stored_host}})["label"], kLine);
}

}  // namespace
}  // namespace korvelt
