/*
 * Runs the client against the reference MCP server in a node process, going through the same
 * commands as the application: create the server, test it, list the tools and call one. The child
 * process must live until the last call, and its port is known only after it has printed it. Both
 * the installed package and the started server are required before anything is stored.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/announcing_child.h"
#include "tests/support/required_peer.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

// Installed by the test set-up (scripts/setup.sh --test runs npm ci there).
const std::filesystem::path kPeers = KORVELT_TEST_PEERS_DIR;

// The reference "everything" server in its streamable HTTP mode on 127.0.0.1, started by
// the test; ready once it printed the port it listens on.
class EverythingServer {
 public:
  EverythingServer()
      : child_([] {
          ChildLaunch launch;
          launch.program = "node";
          launch.args = {(kPeers / "mcp" / "everything_on_loopback.mjs").string()};
          return launch;
        }()) {}

  // "http://127.0.0.1:PORT/mcp", or nothing when the server did not start in time.
  std::string url() {
    const auto port = child_.line_after("listening ");
    // An empty string stands for a failed start, which the test checks before it uses the address.
    return port ? "http://127.0.0.1:" + *port + "/mcp" : "";
  }

 private:
  testing_support::AnnouncingChild child_;
};

class McpReferenceServerTest : public testing_support::McpTest {
 protected:
  // Static, because the constructor calls it for the argument of the base class, before there is
  // an object to call it on.
  static McpLimits limits() {
    auto limits = testing_support::short_mcp_limits();
    limits.http_timeout = std::chrono::seconds(60);  // node on a loaded machine
    limits.max_message_bytes = 4 * 1024 * 1024;
    return limits;
  }
  McpReferenceServerTest() : McpTest(limits()) {}
};

TEST_F(McpReferenceServerTest, TheEverythingServerAnswersOverStreamableHttp) {
  // Checked before the start, so that a missing package is reported as such and not as a server
  // that failed to start.
  const bool installed =
      std::filesystem::exists(kPeers / "mcp" / "node_modules" / "@modelcontextprotocol" / "server-everything");
  KORVELT_REQUIRE_PEER(installed, "the reference MCP server is not installed (scripts/setup.sh --test installs it)");
  EverythingServer everything;
  const std::string url = everything.url();
  KORVELT_REQUIRE_PEER(!url.empty(), "the reference MCP server did not start (is node installed?)");
  // The command may be empty because the transport is http.
  const json input = {
      {"name", "Everything"}, {"transport", "http"}, {"url", url}, {"command", ""}, {"enabled", true}, {"allowAllTools", true}};
  const std::string id = ok("mcp_servers_create", {{"input", input}})["id"];

  const json tested = ok("mcp_servers_test", {{"id", id}});
  ASSERT_EQ(tested["ok"], true) << tested.dump();
  const auto& tools = tested["tools"];
  const auto sum = std::ranges::find_if(tools, [](const json& tool) { return tool["name"] == "get-sum"; });
  ASSERT_NE(sum, tools.end()) << tested.dump();
  EXPECT_EQ((*sum)["riskClass"], "read");
  EXPECT_EQ((*sum)["requiresApproval"], false);

  const json listed = ok("mcp_tools_list");
  // The qualified name is "mcp_", the server id, two underscores and the tool name: the id mcp-1
  // would give mcp_mcp-1__echo.
  EXPECT_TRUE(std::ranges::any_of(listed, [&](const json& tool) { return tool["qualifiedName"] == "mcp_" + id + "__echo"; }))
      << listed.dump();

  const json called = ok("mcp_call", {{"serverId", id}, {"toolName", "get-sum"}, {"arguments", {{"a", 2}, {"b", 40}}}});
  EXPECT_EQ(called["ok"], true) << called.dump();
  // 2 + 40 is looked for inside the output, since the words around the sum are the server's own.
  EXPECT_NE(called["output"].get<std::string>().find("42"), std::string::npos) << called.dump();
}

}  // namespace
}  // namespace korvelt
