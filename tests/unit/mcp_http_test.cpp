/*
 * Drives the MCP client over HTTP against a scripted local server and compares both what goes on
 * the wire and what the caller gets back. A test queues its answers in the order of the requests,
 * connects, runs the handshake and lists tools, then reads the recorded requests from the server
 * object. The session that connect returns carries the state between these steps, such as a
 * session id the server gave. Addresses are judged at connect, while a network failure shows up
 * only with the first message.
 */
#include <string>
#include <vector>

#include "services/mcp/mcp_wire.h"
#include "services/mcp/transport.h"
#include "tests/support/scripted_http_server.h"
#include "tests/unit/mcp_test_fixture.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing_support::http_answer;
using testing_support::ScriptedHttpServer;

// The test compares the exact text, so the keys must stay in this sorted order and no spaces may
// be added.
constexpr const char* kInitializeBody =
    R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"korvelt-terminal","version":"1.1.0"},"protocolVersion":"2024-11-05"}})";

// A 200 answer that gives a session id.
testing_support::ScriptedAnswer session_answer(const std::string& id, const std::string& type, const std::string& body) {
  // There is no Content-Length; with Connection: close the body runs until the server closes the
  // connection, so a body of any length needs no counting here.
  return {{"HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nMcp-Session-Id: " + id + "\r\nConnection: close\r\n\r\n" +
           body},
          std::chrono::milliseconds(0),
          false,
          {}};
}

class McpHttpTest : public testing_support::McpTest {
 protected:
  // The record is built in memory and not stored, so the address reaches the transport as written,
  // without the trimming and checks of mcp_servers_create.
  McpServer server(const std::string& url, const std::string& transport = "http") {
    McpServer s;
    s.id = "mcp-http";
    s.name = "Web";
    s.transport = transport;
    s.url = url;
    return s;
  }
  // Goes straight to the transport instead of through a command, so that a test can choose the
  // HTTP time limit and see the plain error.
  Result<McpTransport> connect(const McpServer& s, std::chrono::milliseconds limit = 3s) {
    McpSessionServices services = bridge().services();
    services.limits.http_timeout = limit;
    return connect_mcp_transport(s, services);
  }
  // The handshake and one tools/list against answers from the script.
  std::string handshake_then_list(std::vector<testing_support::ScriptedAnswer> answers) {
    // The message of the first step that fails is returned, so a case needs answers only up to the
    // step where it stops. The server is declared before the session and therefore outlives it.
    ScriptedHttpServer http(std::move(answers));
    auto session = connect(server(http.url("/mcp")));
    if (!session) return session.error().message;
    if (auto done = mcp_initialize(*session); !done) return done.error().message;
    auto tools = list_tools(*session);
    if (!tools) return tools.error().message;
    return "tools: " + std::to_string(tools->size());
  }
};

TEST_F(McpHttpTest, EveryMessageIsOnePostOfItsWireForm) {
  // The answers match initialize, the notification and tools/list in that order. Neither the
  // protocol version 2099 nor the reply id 77, where 2 was asked, may stop the client.
  ScriptedHttpServer http({http_answer(200, R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2099"}})"),
                           http_answer(202, "", "text/plain"),
                           http_answer(200, R"({"id":77,"result":{"tools":[{"name":"get_status"}]}})")});
  // The blanks around the address and the word "sse" are deliberate: the address must be trimmed,
  // "sse" must work as plain HTTP, and the query must reach the server whole.
  auto session = connect(server(" " + http.url("/mcp?session=abc") + " ", "sse"));
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE(mcp_initialize(*session));
  auto tools = list_tools(*session);
  ASSERT_TRUE(tools) << tools.error().message;
  ASSERT_EQ(tools->size(), 1u) << "an HTTP reply is taken whatever its id";
  // The session is closed before the requests are counted, so that one sent on closing would make
  // the count 4.
  close_mcp_transport(std::move(*session));

  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 3u) << "closing sends nothing";
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/mcp?session=abc");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json, text/event-stream") << "servers refuse a POST without it";
    EXPECT_FALSE(request.has_header("authorization"));
    EXPECT_FALSE(request.has_header("mcp-session-id")) << "the server gave none";
  }
  EXPECT_EQ(requests[0].body, kInitializeBody);
  // A notification has no id and uses up no number, so tools/list below gets 2.
  EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(requests[2].body, R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");
}

// The reference servers' way: a session id in the initialize answer, and replies as events
// after notifications of their own and replies to other ids.
TEST_F(McpHttpTest, ASessionIdIsKeptAndEventStreamsAreReadToTheReply) {
  // This message has a method but no id, so it cannot be the reply to anything and must be
  // skipped.
  const std::string progress = R"(data: {"jsonrpc":"2.0","method":"notifications/message","params":{}})" "\n\n";
  // The first stream mixes both kinds of line end, opens with a comment and splits the reply over
  // two data lines. Joined by a line feed they read {"jsonrpc":"2.0","id":1, and then
  // "result":{}}, which is still valid JSON.
  ScriptedHttpServer http({session_answer("s-123", "text/event-stream",
                                          ": comment\r\nevent: message\r\nid: e1\r\n" + progress +
                                              "data: {\"jsonrpc\":\"2.0\",\"id\":1,\r\ndata: \"result\":{}}\r\n\r\n"),
                           http_answer(202, "", "text/plain"),
                           testing_support::event_stream_answer(
                               {progress, R"(data: {"id":99,"result":{"tools":[]}})" "\n\n",
                                R"(data: {"id":2,"result":{"tools":[{"name":"get_status"}]}})" "\n\n"})});
  auto session = connect(server(http.url("/mcp")));
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE(mcp_initialize(*session));
  auto tools = list_tools(*session);
  ASSERT_TRUE(tools) << tools.error().message;
  ASSERT_EQ(tools->size(), 1u) << "the event that answers id 2, not the one for 99";
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The id arrives in the answer to this first request, so the request itself cannot carry it.
  EXPECT_FALSE(requests[0].has_header("mcp-session-id"));
  EXPECT_EQ(requests[1].header("mcp-session-id"), "s-123") << "the notification carries it";
  EXPECT_EQ(requests[2].header("mcp-session-id"), "s-123") << "and every later request";
}

TEST_F(McpHttpTest, AnswersThatAreNotAReplyFail) {
  // A null result without an id is enough for the handshake; cases about later steps put this and
  // the 202 first.
  const auto init_ok = http_answer(200, R"({"result":null})");
  const auto accepted = http_answer(202, "");
  struct Case {
    const char* why;
    std::vector<testing_support::ScriptedAnswer> answers;
    std::string expected;  // the outcome, or the start of the message
  };
  // The number of answers shows where a case stops: one at initialize, two at the notification,
  // three at tools/list. The stream without a reply carries an empty object and an answer to id 7
  // while id 1 is awaited, so both are passed over. In the last case error wins over the result
  // beside it, and its message, the number 3, gives way to a fixed text.
  const std::vector<Case> cases = {
      {"an empty object is a null result", {init_ok, accepted, http_answer(200, "{}")}, "tools: 0"},
      {"a server error", {http_answer(500, "oops")}, "MCP HTTP server returned 500 Internal Server Error."},
      {"no body to parse", {http_answer(204, "")}, "MCP HTTP JSON parse failed: "},
      {"an event stream that ends without the reply",
       {testing_support::event_stream_answer({"event: message\n", "data: {}\n\n", R"(data: {"id":7,"result":{}})" "\n\n"})},
       "MCP HTTP server ended its event stream without answering."},
      {"an event that is not JSON", {testing_support::event_stream_answer({"data: starting\n\n"})},
       "MCP HTTP JSON parse failed: "},
      {"a session id that is not visible text", {session_answer("a b", "application/json", R"({"result":{}})")},
       "MCP HTTP server sent a session id that is not visible text."},
      {"the notification refused", {init_ok, http_answer(405, "")}, "MCP HTTP notify returned 405 Method Not Allowed."},
      {"an error reply", {init_ok, accepted, http_answer(200, R"({"error":{"code":-1,"message":"no tools here"}})")},
       "no tools here"},
      {"an error without a text message", {http_answer(200, R"({"error":{"message":3},"result":{}})")},
       "MCP tool error"},
  };
  for (const auto& c : cases) {
    const std::string outcome = handshake_then_list(c.answers);
    EXPECT_TRUE(outcome.starts_with(c.expected)) << c.why << ": " << outcome;
  }
}

TEST_F(McpHttpTest, AddressesAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::optional<std::string> url;
    const char* message;
  };
  // No address and a blank one get different messages. The scheme is compared as written, so
  // capital HTTPS is refused although the address is otherwise fine.
  const std::vector<Case> cases = {
      {std::nullopt, "HTTP MCP servers require a URL."},
      {"  ", "MCP server URL is required for HTTP transport."},
      {"HTTPS://tools.example.test/", "MCP HTTP URL must start with http:// or https://."},
      {"ftp://127.0.0.1/", "MCP HTTP URL must start with http:// or https://."},
      // Tool calls and their output would cross the network in the clear.
      {"http://tools.example.test/mcp", "MCP HTTP URL must use https:// unless the server runs on this computer."},
      {"http://", "MCP HTTP URL must use https:// unless the server runs on this computer."},
  };
  for (const auto& c : cases) {
    // The helper takes a string and cannot express a missing address, so the field is set
    // afterwards.
    McpServer s = server("");
    s.url = c.url;
    auto session = connect(s);
    ASSERT_FALSE(session) << c.url.value_or("<none>");
    EXPECT_EQ(session.error(), AppError::validation(c.message)) << c.url.value_or("<none>");
  }
  // Nothing has to listen at these addresses, since connect sends nothing. They show that loopback
  // covers the name, the rest of 127.x and IPv6, and that https may go to another host.
  for (const char* url : {"http://localhost:9/", "http://127.0.0.2/", "http://[::1]:9/", "https://tools.example.test/"}) {
    EXPECT_TRUE(connect(server(url))) << url;
  }
}

TEST_F(McpHttpTest, CredentialsInTheAddressStayOutOfEveryMessage) {
  ScriptedHttpServer http({testing_support::stalled_answer()});
  std::string url = http.url("/mcp?token=q-secret");
  url.insert(url.find("127.0.0.1"), "user:p-secret@");
  std::vector<std::string> messages;
  auto session = connect(server(url), 300ms);
  ASSERT_TRUE(session);
  auto stalled = mcp_initialize(*session);
  ASSERT_FALSE(stalled);
  messages.push_back(stalled.error().message);
  EXPECT_TRUE(stalled.error().message.starts_with("MCP HTTP request failed: ")) << stalled.error().message;

  std::string closed_port = url;
  // The last colon is the one before the port; earlier ones belong to the scheme and the user
  // name. The text from there up to the slash is replaced, so ":54321" becomes ":1".
  closed_port.replace(closed_port.rfind(':'), closed_port.find('/', closed_port.rfind(':')) - closed_port.rfind(':'),
                      ":1");
  auto refused = connect(server(closed_port));
  ASSERT_TRUE(refused);
  // Connecting succeeded because the address is valid; the refusal comes with the first request.
  messages.push_back(mcp_initialize(*refused).error().message);
  for (const auto& message : messages) {
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace korvelt
