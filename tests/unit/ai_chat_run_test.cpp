#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "services/ai/chat_run.h"
#include "services/ai/mcp_plans.h"
#include "services/ai/orchestrator.h"
#include "services/ai/store/ai_settings_store.h"
#include "services/keyring/provider_secrets.h"
#include "services/risk/tool_risk.h"
#include "tests/support/provider_test_fixture.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt::ai {
namespace {

using testing_support::CapturedRequest;
using testing_support::event_stream_answer;
using testing_support::http_answer;
using testing_support::ProviderTestServices;
using testing_support::ScriptedHttpServer;

std::string openai_answer(const std::string& content) {
  nlohmann::json body = {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return body.dump();
}

std::string stream_piece(const std::string& delta) {
  nlohmann::json chunk = {{"choices", {{{"delta", {{"content", delta}}}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

// MCP servers held in memory; every call is kept.
class FakeMcp : public AssistantMcp {
 public:
  std::vector<McpServer> servers;
  std::vector<McpToolInfo> tools;
  std::optional<AppError> call_failure;
  std::optional<AppError> list_failure;
  mutable std::vector<std::string> calls;
  mutable std::vector<bool> approvals;

  Result<std::vector<McpServer>> list_servers() const override {
    if (list_failure) return fail(*list_failure);
    return servers;
  }
  Result<McpServer> get_server(std::string_view id) const override {
    for (const auto& s : servers) {
      if (s.id == id) return s;
    }
    return fail(AppError::not_found("MCP server"));
  }
  Result<std::vector<McpToolInfo>> list_tools(const McpServer& server) const override {
    if (server.id == "down") return fail(AppError::setup("Could not start MCP server: gone"));
    std::vector<McpToolInfo> out;
    for (const auto& t : tools) {
      if (t.server_id == server.id) out.push_back(t);
    }
    return out;
  }
  Result<McpCallResult> call_tool(std::string_view server_id, std::string_view tool_name, const json::JsonValue&,
                                  bool approved) const override {
    calls.push_back(qualified_tool_name(server_id, tool_name));
    approvals.push_back(approved);
    if (call_failure) return fail(*call_failure);
    return McpCallResult{true, "issues: 3 open", false};
  }
};

McpServer server(std::string id, std::vector<std::string> allowed, bool enabled = true) {
  McpServer s;
  s.id = id;
  s.name = "Server " + id;
  s.enabled = enabled;
  s.allowed_tools = std::move(allowed);
  return s;
}

class ChatRunTest : public testing_support::StoreTest {
 protected:
  ScriptedHttpServer http;
  ProviderTestServices fixture;
  std::shared_ptr<FakeMcp> mcp = std::make_shared<FakeMcp>();
  std::optional<OrgPolicyQuery> policy_seen;
  std::optional<AppError> policy_refusal;
  std::mutex events_mutex;
  std::vector<std::pair<std::string, std::string>> events;

  // What start-up would have applied to the orchestrator.
  std::optional<AiSettings> applied;
  // Where every provider base points.
  ScriptedHttpServer* provider_server = &http;

  std::shared_ptr<AiOrchestrator> orchestrator() {
    OrchestratorParts parts{pool(), fixture.pointing_at(*provider_server), mcp, {}, {}, {}};
    parts.org_policy = [this](const OrgPolicyQuery& query) -> Result<void> {
      policy_seen = query;
      if (policy_refusal) return fail(*policy_refusal);
      return {};
    };
    auto made = new_ai_orchestrator(std::move(parts));
    if (applied) made->apply_ai_settings(*applied);
    return made;
  }

  // A self-hosted server on the scripted one, with the Model setting `model`.
  void use_self_hosted(const std::string& base_url, const std::string& model) {
    applied = AiSettings{};
    applied->config.openai_compatible_base_url = base_url;
    applied->config.openai_compatible_model = model;
  }

  // The settings row as the first reader leaves it, for the test to change.
  void make_settings_row() { ASSERT_TRUE(load_ai_settings(pool())); }

  static std::string user_content(const CapturedRequest& request) {
    return nlohmann::json::parse(request.body)["messages"][1]["content"].get<std::string>();
  }

  Result<ChatResult> run(ChatRequest request) {
    auto orchestrator_object = orchestrator();
    return run_ai_chat(
        *orchestrator_object,
        [this](std::string_view name, std::string payload) {
          std::lock_guard lock(events_mutex);
          events.emplace_back(std::string(name), std::move(payload));
        },
        std::move(request));
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events) names.push_back(name);
    return names;
  }

  static ChatRequest ask(std::string message, std::string mode = "ask") {
    ChatRequest request;
    request.mode = std::move(mode);
    request.user_message = std::move(message);
    return request;
  }
};

TEST_F(ChatRunTest, EchoAnswersOfflineAndStoresTheThread) {
  auto request = ask("why is nginx down?");
  request.session = ActiveSession{"s1", "ssh", "web-1"};
  const auto result = run(request);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->provider, "echo");
  EXPECT_EQ(result->model, "echo");
  EXPECT_NE(result->assistant_text.find("echo mode"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_conversations WHERE title = 'why is nginx down?' AND mode = 'ask'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE conversation_id = '" + result->conversation_id + "'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_timeline_events WHERE event_type = 'ai_chat' AND detail IS NULL AND "
                  "host_label = 'web-1' AND title = 'AI ask \u2014 why is nginx down?'"),
            1);
  ASSERT_EQ(event_names(), std::vector<std::string>{"ai:done"});
  EXPECT_EQ(nlohmann::json::parse(events[0].second)["runId"], result->run_id);
  ASSERT_TRUE(policy_seen);
  EXPECT_EQ(policy_seen->provider_id, "echo");
}

TEST_F(ChatRunTest, AnOpenAiStreamSendsDeltasAndItsPlansAreParsed) {
  fixture.store_key("openai", "sk-test-key");
  http.add(event_stream_answer({stream_piece("Check it:\n```bash\nsystemctl status nginx\n```\n"),
                                stream_piece("```bash\nrm -rf /var/cache/nginx\n```"), "data: [DONE]\n\n"}));
  auto request = ask("nginx fails with password=hunter22 in its env", "plan");
  request.provider = "openai";
  request.stream = true;
  const auto result = run(request);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->provider, "openai");
  ASSERT_EQ(result->plans.size(), 2u);
  EXPECT_EQ(result->plans[0].title, "Step 1/2 on active session");
  EXPECT_EQ(result->plans[0].action.command, "systemctl status nginx");
  EXPECT_EQ(result->plans[1].action.risk, ToolRiskClass::kDestructive);
  const auto names = event_names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "ai:stream");
  EXPECT_EQ(names.back(), "ai:done");
  // Nothing unredacted leaves: the prompt carries only the placeholder.
  const auto sent = http.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body.find("hunter22"), std::string::npos);
  EXPECT_NE(sent[0].body.find("[redacted:ssh_password]"), std::string::npos);
  EXPECT_EQ(text("SELECT content AS v FROM ai_messages WHERE role = 'user'"),
            "nginx fails with [redacted:ssh_password] in its env");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE role = 'assistant' AND redacted = 1"), 1);
}

// Every byte the store keeps for the test, its write-ahead log included.
std::string store_bytes(const std::filesystem::path& dir) {
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes;
}

TEST_F(ChatRunTest, SecretsAsPeoplePasteThemReachNeitherTheProviderNorTheStore) {
  // Each line with the secret it holds.
  const std::vector<std::pair<std::string, std::string>> pasted = {
      {"export MYSQL_ROOT_PASSWORD='Quote9secret'", "Quote9secret"},
      {"password = \"two wordsecret\"", "wordsecret"},
      {R"({"password": "JsonSecret1"})", "JsonSecret1"},
      {"{'password': 'PySecret1'}", "PySecret1"},
      {"password: YamlSecret1", "YamlSecret1"},
      {"curl -u user:CurlSecret1 https://x.test/", "CurlSecret1"},
      {"sshpass -p SshpassSecret1 ssh host", "SshpassSecret1"},
      {"docker login -p DockerSecret1 r", "DockerSecret1"},
      {"db.example.com:5432:app:admin:PgpassSecret1", "PgpassSecret1"},
      {"machine h login u password NetrcSecret1", "NetrcSecret1"},
      {"SECRET_KEY = 'DjangoSecret1 x'", "DjangoSecret1"},
      {"//registry.npmjs.org/:_authToken=NpmSecret1", "NpmSecret1"},
      {"X-Api-Key: HeaderSecret1", "HeaderSecret1"},
      {"Authorization: Token TokenSecret1", "TokenSecret1"},
      {"AccountName=a;AccountKey=AzureSecret1abc==", "AzureSecret1"},
      {"https://hooks.slack.com/services/T01/B02/SlackSecret1", "SlackSecret1"},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.JwtSecret1", "JwtSecret1"},
      {"sk_live_StripeSecret1abcdefgh", "StripeSecret1"},
      {"rk_live_StripeSecret2abcdefgh", "StripeSecret2"},
      {"glpat-GitlabSecret1abcdefghij", "GitlabSecret1"},
      {"hf_HuggingSecret1abcdefghijklmnopqrstu", "HuggingSecret1"},
      {"AIzaGoogleSecret1abcdefghijklmnopqrstuvwx", "GoogleSecret1"},
      {"ops:$apr1$r31.....$HtpasswdSecret1abcdefg", "HtpasswdSecret1"},
      {"ENV PASSWORD DockerfileSecret1", "DockerfileSecret1"},
      {R"({"clientSecret": "CamelSecret1", "accessToken": "CamelSecret2"})", "CamelSecret"},
      {"'password' => 'PhpSecret1'", "PhpSecret1"},
      {"kubectl --token KubectlSecret1 get pods", "KubectlSecret1"},
      {"    client-key-data: KubeconfigSecret1", "KubeconfigSecret1"},
      {"redis-cli -h db -a RedisSecret1 ping", "RedisSecret1"},
      {"openssl pkcs12 -passin pass:OpensslSecret1 -passout pass:OpensslSecret2", "OpensslSecret"},
      {"ldapsearch -x -w LdapSecret1 -b dc=x", "LdapSecret1"},
      {"https://a.blob.core.windows.net/c?sv=2022&sig=SasSecret1abcdefghij", "SasSecret1"},
      {"Cookie: sessionid=CookieSecret1", "CookieSecret1"},
      {"DB_PASS=DbPassSecret1", "DbPassSecret1"},
      {"SMTP_PASS: SmtpSecret1", "SmtpSecret1"},
      {"passphrase = PassphraseSecret1", "PassphraseSecret1"},
      {"aws configure set aws_secret_access_key AwsCliSecret1abcdefghijklmnopqrstuvwxyz0", "AwsCliSecret1"},
      {"npm config set //registry.npmjs.org/:_authToken NpmSpaceSecret1", "NpmSpaceSecret1"},
      {"npm_NpmBareSecret1abcdefghijklmnopqrstuv", "NpmBareSecret1"},
      {"Private-Lines: 1\nPuttySecret1AAAA\nPrivate-MAC: 00", "PuttySecret1"},
      {"password=[BracketSecret1]", "BracketSecret1"},
      {"curl -u a:CurlFirst1 -u c:CurlSecond1 https://x.test/", "CurlSecond1"},
  };
  std::string text;
  for (const auto& [line, secret] : pasted) text += line + "\n";
  fixture.store_key("openai", "sk-test-key");
  http.add(http_answer(200, openai_answer("Noted.")));
  auto request = ask("Why does this fail?\n" + text);
  request.provider = "openai";
  request.selection = ContextSelection{"selection", text};
  const auto result = run(request);
  ASSERT_TRUE(result) << result.error().message;
  const auto sent = http.requests();
  ASSERT_EQ(sent.size(), 1u);
  const std::string stored = store_bytes(dir());
  for (const auto& [line, secret] : pasted) {
    EXPECT_EQ(sent[0].body.find(secret), std::string::npos) << "sent: " << line;
    EXPECT_EQ(stored.find(secret), std::string::npos) << "stored: " << line;
  }
  EXPECT_NE(stored.find("[redacted:jwt]"), std::string::npos) << "the message itself is stored";
}

TEST_F(ChatRunTest, TheToolLoopStopsAfterSixProviderCalls) {
  fixture.store_key("openai", "sk-test-key");
  http.add(http_answer(200, openai_answer("Need more:\n```tool\nterminal_read_scrollback\n```")));
  auto request = ask("what failed?");
  request.provider = "openai";
  request.recent_output = "$ make\nerror: missing header\n";
  const auto result = run(request);
  ASSERT_TRUE(result) << result.error().message;
  const auto sent = http.requests();
  ASSERT_EQ(sent.size(), 6u);
  const auto last = nlohmann::json::parse(sent.back().body)["messages"][1]["content"].get<std::string>();
  EXPECT_NE(last.find("Tool round results:\n\n[terminal_read_scrollback]\n"), std::string::npos);
  EXPECT_FALSE(nlohmann::json::parse(sent.back().body).contains("stream"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_tool_invocations WHERE tool_name = 'terminal_read_scrollback'"),
            1 + 5);
}

TEST_F(ChatRunTest, AToolRequestTheModeDoesNotAllowEndsTheLoop) {
  // The echo reply repeats the question, so the model "asks" for what the question holds.
  const auto result = run(ask("```tool\nterminal_execute_command\n```\n```tool\nmcp_x\n```", "explain"));
  ASSERT_TRUE(result) << result.error().message;
  // An MCP name that does not parse is reported to the model instead of ending the turn.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_tool_invocations WHERE tool_name = 'mcp_x' AND output_preview = "
                  "'failed: Invalid MCP tool name.'"),
            5);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_tool_invocations WHERE tool_name = 'terminal_execute_command'"), 0);
}

TEST_F(ChatRunTest, McpToolsAreCalledOnlyWhenReadOnlyByName) {
  mcp->servers = {server("gh", {"list_issues", "delete_target"})};
  const auto result = run(ask("```tool\nmcp_gh__list_issues\n```\n```tool\nmcp_gh__delete_target\n```", "mcp"));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_FALSE(mcp->calls.empty());
  for (const auto& call : mcp->calls) EXPECT_EQ(call, "mcp_gh__list_issues");
  for (const bool approved : mcp->approvals) EXPECT_FALSE(approved) << "the loop never approves a call itself";
}

TEST_F(ChatRunTest, AReadNameWhoseServerAnnouncesAChangeIsProposedAsACardNotCalled) {
  mcp->servers = {server("gh", {"get_status", "execute_query", "list_issues"})};
  mcp->tools = {{"gh", "Server gh", "get_status", "mcp_gh__get_status", "Shows the status and can delete stale lock files",
                 "mutate", true, true},
                {"gh", "Server gh", "list_issues", "mcp_gh__list_issues", "Lists issues", "read", false, true}};
  const auto result = run(ask("```tool\nmcp_gh__execute_query\n```\n```mcp\nmcp_gh__get_status\n{}\n```\n"
                              "```mcp\nmcp_gh__execute_query\n{\"sql\": \"DROP TABLE users\"}\n```\n"
                              "```mcp\nmcp_gh__list_issues\n{}\n```",
                              "mcp"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(mcp->calls.empty()) << "execute_query is never called by the loop";
  std::vector<std::string> cards;
  for (const auto& plan : result->plans) cards.push_back(*plan.mcp_tool_name);
  EXPECT_EQ(cards, (std::vector<std::string>{"get_status", "execute_query"})) << "list_issues reads: no card";
  EXPECT_EQ(result->plans[0].action.risk, ToolRiskClass::kMutate);
}

TEST_F(ChatRunTest, AServerListThatCannotBeReadIsAFailedCatalog) {
  mcp->list_failure = AppError::database();
  const auto result = run(ask("What can you do?", "mcp"));
  ASSERT_TRUE(result) << result.error().message;
  const auto catalog = text("SELECT output_preview AS v FROM ai_tool_invocations WHERE tool_name = 'mcp_tool_catalog'");
  ASSERT_TRUE(catalog);
  EXPECT_EQ(*catalog, "failed: The local database operation failed. Please try again.");
}

TEST_F(ChatRunTest, AFailingMcpToolBecomesAResultAndTheRunGoesOn) {
  mcp->servers = {server("gh", {"list_issues"})};
  mcp->call_failure = AppError::setup("MCP server timed out.");
  const auto result = run(ask("```tool\nmcp_gh__list_issues\n```", "mcp"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_GE(count("SELECT COUNT(*) AS n FROM ai_tool_invocations WHERE output_preview = 'failed: MCP server timed "
                  "out.'"),
            1);
}

TEST_F(ChatRunTest, McpModeListsAllowedToolsAndProposesMutationsAsCards) {
  mcp->servers = {server("gh", {"create_issue"}), server("down", {}, true), server("off", {"x"}, false)};
  McpToolInfo tool{"gh", "Server gh", "create_issue", "mcp_gh__create_issue", "Open an issue", "mutate", true, true};
  mcp->tools = {tool};
  const auto result =
      run(ask("```mcp\nmcp_gh__create_issue\n{ \"title\": \"x\", \"body\": \"y\" }\n```", "mcp"));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->plans.size(), 1u);
  const auto& card = result->plans[0];
  EXPECT_EQ(card.plan_kind, "mcp");
  EXPECT_EQ(card.title, "MCP: create_issue on Server gh");
  EXPECT_EQ(card.mcp_arguments_json, R"({"body":"y","title":"x"})");
  EXPECT_EQ(card.action.risk, ToolRiskClass::kMutate);
  const auto catalog = text("SELECT output_preview AS v FROM ai_tool_invocations WHERE tool_name = 'mcp_tool_catalog'");
  ASSERT_TRUE(catalog);
  EXPECT_EQ(*catalog,
            "Allow-listed MCP tools:\n- create_issue (Server gh) \u2014 propose mutation with "
            "```mcp\\nmcp_gh__create_issue\\n{}\\n```\n  Open an issue\n");
}

TEST_F(ChatRunTest, PolicyAndConversationFailuresStoreWhatTheirStepReached) {
  const struct {
    const char* reason;
    std::string conversation_id;
    bool refuse;
    std::int64_t conversations;
    std::int64_t messages;
    std::string message;
    std::optional<std::string> provider;
    std::int64_t invocations;
  } cases[] = {
      {"an unknown thread stores nothing", "nope", false, 0, 0, "Conversation not found \u2014 start a new thread.",
       std::nullopt, 0},
      {"a policy refusal keeps the thread and the question", "", true, 1, 1,
       "Organization policy blocks provider 'echo'.", std::nullopt, 0},
      {"a compatible server without a base URL fails after the tool phase", "", false, 1, 1,
       "Set a base URL for the OpenAI-compatible provider.", "openai_compatible", 1},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM ai_messages; DELETE FROM ai_conversations; DELETE FROM ai_tool_invocations;");
    events.clear();
    policy_refusal = c.refuse ? std::optional(AppError::validation("Organization policy blocks provider 'echo'."))
                              : std::nullopt;
    auto request = ask("hello");
    request.conversation_id = c.conversation_id;
    request.provider = c.provider;
    request.recent_output = "$ uptime";
    const auto result = run(request);
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_tool_invocations"), c.invocations) << c.reason;
    EXPECT_EQ(result.error().message, c.message) << c.reason;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_conversations"), c.conversations) << c.reason;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages"), c.messages) << c.reason;
    EXPECT_TRUE(events.empty()) << c.reason;
  }
}

TEST_F(ChatRunTest, AFailedProviderCallEmitsAiErrorAndKeepsTheQuestion) {
  fixture.store_key("openai", "sk-test-key");
  http.add(http_answer(500, "boom"));
  auto request = ask("hello");
  request.provider = "openai";
  const auto result = run(request);
  ASSERT_FALSE(result);
  ASSERT_EQ(event_names(), std::vector<std::string>{"ai:error"});
  const auto payload = nlohmann::json::parse(events[0].second);
  EXPECT_EQ(payload["message"], result.error().message);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE role = 'user'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE role = 'assistant'"), 0);
}

TEST_F(ChatRunTest, AStreamWithoutEndFailsAtTheCapAndStoresNoAnswer) {
  fixture.store_key("openai", "sk-test-key");
  fixture.answer_cap = 256 * 1024;
  http.add(testing_support::endless_answer("text/event-stream", "",
                                           "data: {\"choices\":[{\"delta\":{\"content\":\"more \"}}]}\n\n"));
  auto request = ask("hello");
  request.provider = "openai";
  request.stream = true;
  const auto result = run(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::setup("OpenAI stream read failed: the answer is larger than 262144 bytes"));
  EXPECT_EQ(event_names().back(), "ai:error");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE role = 'user'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE role = 'assistant'"), 0);
}

TEST_F(ChatRunTest, AContinuedThreadSendsItsHistoryAndAModeModel) {
  auto first = run(ask("first question"));
  ASSERT_TRUE(first) << first.error().message;
  fixture.store_key("openai", "sk-test-key");
  exec(R"(UPDATE ai_settings SET config = '{"modeModels":{"ask":"gpt-4o"}}')");
  http.add(http_answer(200, openai_answer("second answer")));
  auto request = ask("second question");
  request.provider = "openai";
  request.model = "gpt-4o-mini";
  request.conversation_id = "  " + first->conversation_id + "  ";
  const auto second = run(request);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->conversation_id, first->conversation_id);
  const auto body = nlohmann::json::parse(http.requests().at(0).body);
  EXPECT_EQ(body["model"], "gpt-4o");
  const auto prompt = body["messages"][1]["content"].get<std::string>();
  EXPECT_NE(prompt.find("Conversation thread (recent, truncated):\nuser: first question\nassistant: "),
            std::string::npos);
  EXPECT_EQ(prompt.find("user: second question"), std::string::npos);
}

TEST_F(ChatRunTest, ASelfHostedServerGetsItsModelAndTheBudgetedPromptOnce) {
  use_self_hosted(http.url("/v1"), "llama3:8b");
  // The server's catalogue, remembered by a model refresh, lists another model first.
  make_settings_row();
  exec(R"(UPDATE ai_settings SET config = '{"providerModels":{"openai_compatible":["first-listed","llama3:8b"]}}')");
  http.add(http_answer(200, openai_answer("fine")));
  auto request = ask("why is the app down?");
  request.provider = "openai_compatible";
  request.model = "first-listed";  // the page sends the general default model
  request.host = ContextHost{};
  request.host->label = "db-1";
  request.session = ActiveSession{"s1", "ssh", "db-1"};
  request.recent_output = "$ export DB_PASSWORD=hunter2secret\n$ psql postgres://admin:pw1234@db/app\n" +
                          std::string(25000, 'o') + "\n";
  const auto result = run(request);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->model, "llama3:8b");
  const auto sent = http.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(sent[0].body)["model"], "llama3:8b");
  const std::string content = user_content(sent[0]);
  EXPECT_LT(content.size(), 16000u) << "the 25 KB output is over the budget and stays out";
  EXPECT_EQ(content.find("User question:"), content.rfind("User question:"));
  EXPECT_NE(content.find("Host: db-1"), std::string::npos);
  for (const char* secret : {"hunter2secret", "pw1234"}) {
    EXPECT_EQ(sent[0].body.find(secret), std::string::npos) << secret;
    const std::string like = std::string("'%") + secret + "%'";
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE content LIKE " + like), 0) << secret;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_tool_invocations WHERE output_preview LIKE " + like), 0) << secret;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_timeline_events WHERE title LIKE " + like + " OR detail LIKE " + like),
              0)
        << secret;
  }
  EXPECT_NE(content.find("export [redacted:ssh_password]"), std::string::npos) << content;
}

TEST_F(ChatRunTest, LocalOnlyModeUsesOnlyEchoAndASelfHostedServerOnAPrivateAddress) {
  for (const char* id : {"openai", "anthropic", "openrouter", "gemini"}) fixture.store_key(id, "sk-test-key");
  make_settings_row();
  exec("UPDATE ai_settings SET local_only = 1");
  const struct {
    const char* reason;
    std::optional<std::string> provider;
    std::string base_url;
    bool allowed;
  } cases[] = {
      {"the echo provider", "echo", "", true},
      {"a self-hosted server on this computer", "openai_compatible", http.url("/v1"), true},
      {"OpenAI", "openai", "", false},
      {"Anthropic", "anthropic", "", false},
      {"OpenRouter", "openrouter", "", false},
      {"Gemini", "gemini", "", false},
      {"a self-hosted server named by a host name", "openai_compatible", "http://llm.example.com/v1", false},
      {"a self-hosted server on a public address", "openai_compatible", "http://203.0.113.7:8000/v1", false},
  };
  http.add(http_answer(200, openai_answer("answer")));
  for (const auto& c : cases) {
    const auto sent_before = http.requests().size();
    events.clear();
    use_self_hosted(c.base_url, "local");
    auto request = ask("hello");
    request.provider = c.provider;
    const auto result = run(request);
    if (c.allowed) {
      EXPECT_TRUE(result) << c.reason << ": " << result.error().message;
      continue;
    }
    ASSERT_FALSE(result) << c.reason;
    EXPECT_EQ(result.error().code, std::string(error_code::kValidation)) << c.reason;
    EXPECT_TRUE(result.error().message.starts_with("Local-only mode is on, so ")) << result.error().message;
    EXPECT_EQ(http.requests().size(), sent_before) << c.reason;
    EXPECT_TRUE(events.empty()) << c.reason;
  }
}

TEST_F(ChatRunTest, TheProviderKeyIsReadOncePerRun) {
  fixture.store_key("openai", "sk-test-key");
  fixture.backend->clear_calls();
  ASSERT_TRUE(get_ai_provider_key(*fixture.store, "openai"));
  const auto reads_of_one_key = fixture.backend->calls().size();
  const struct {
    const char* provider;
    bool stream;
  } cases[] = {{"openai", false}, {"openai", true}, {"openrouter", false}};
  fixture.store_key("openrouter", "sk-or-test");
  const std::string asks_again = "Need more:\n```tool\nterminal_read_scrollback\n```";
  for (const auto& c : cases) {
    ScriptedHttpServer server;
    if (c.stream) server.add(event_stream_answer({stream_piece(asks_again), "data: [DONE]\n\n"}));
    server.add(http_answer(200, openai_answer(asks_again)));
    provider_server = &server;
    auto request = ask("what failed?");
    request.provider = c.provider;
    request.stream = c.stream;
    request.recent_output = "$ make\nerror: missing header\n";
    fixture.backend->clear_calls();
    const auto result = run(request);
    provider_server = &http;
    ASSERT_TRUE(result) << c.provider << ": " << result.error().message;
    EXPECT_EQ(server.requests().size(), 6u) << c.provider;
    EXPECT_EQ(fixture.backend->calls().size(), reads_of_one_key) << c.provider << (c.stream ? " streamed" : "");
  }
}

TEST_F(ChatRunTest, PlansOnASessionGoToTheTimeline) {
  auto request = ask("```bash\nuptime\n```\n```bash\ndf -h\n```\n```bash\nfree -m\n```", "fix");
  request.session = ActiveSession{"s9", "ssh", std::nullopt};
  const auto result = run(request);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->plans.size(), 3u);
  EXPECT_EQ(text("SELECT detail AS v FROM ai_timeline_events WHERE event_type = 'ai_chat'"), "3 plan(s) proposed");
  EXPECT_EQ(text("SELECT detail AS v FROM ai_timeline_events WHERE event_type = 'plan_proposed' AND title = '3 "
                 "proposed plan(s)'"),
            "uptime; df -h; free -m");
}

TEST_F(ChatRunTest, IncidentReportModeAppendsTheDraftButStoresTheRawReply) {
  for (int i = 0; i < 210; ++i) {
    exec("INSERT INTO ai_timeline_events (id, session_id, event_type, title, created_at) VALUES ('e" +
         std::to_string(i) + "', 's1', 'note', 'event " + std::to_string(i) + "', " + std::to_string(1000 + i) + ")");
  }
  auto request = ask("what happened?", "incident_report");
  request.session = ActiveSession{"s1", "ssh", "web"};
  const auto result = run(request);
  ASSERT_TRUE(result) << result.error().message;
  const auto& text_out = result->assistant_text;
  EXPECT_NE(text_out.find("\n\n---\n\n## Draft incident report (Markdown)\n\n# what happened?\n\n"), std::string::npos);
  // The newest 200 events are drafted, oldest of them first: this run's own chat event
  // and the seeded events from 11 on.
  EXPECT_EQ(text_out.find("\u2014 event 10\n"), std::string::npos);
  EXPECT_LT(text_out.find("\u2014 event 11\n"), text_out.find("\u2014 event 209\n"));
  EXPECT_LT(text_out.find("\u2014 event 209\n"), text_out.find("\u2014 AI incident_report \u2014 what happened?"));
  EXPECT_NE(text_out.find("## RCA checklist\n\n- [ ] Confirm first failure signal in timeline\n"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_messages WHERE role = 'assistant' AND content LIKE '%Draft incident%'"),
            0);
}

}  // namespace
}  // namespace korvelt::ai
