#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "services/ai/model_catalog.h"
#include "services/ai/providers/anthropic_provider.h"
#include "services/ai/providers/gemini_provider.h"
#include "services/ai/providers/openai_compatible_provider.h"
#include "services/ai/providers/openai_provider.h"
#include "services/ai/providers/provider_registry.h"
#include "services/ai/system_prompts.h"
#include "tests/support/provider_test_fixture.h"

namespace korvelt::ai {
namespace {

using namespace std::chrono_literals;
using testing_support::CapturedRequest;
using testing_support::endless_answer;
using testing_support::event_stream_answer;
using testing_support::http_answer;
using testing_support::ProviderTestServices;
using testing_support::ScriptedHttpServer;
using testing_support::stalled_answer;

constexpr const char* kChatAnswer = R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"hi"}}]})";

ChatRequest ask(std::string question) {
  ChatRequest request;
  request.mode = "ask";
  request.user_message = std::move(question);
  return request;
}

nlohmann::json body_of(const CapturedRequest& request) { return nlohmann::json::parse(request.body); }

class AiProvidersHttpTest : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  ProviderTestServices fixture;
  std::shared_ptr<const ProviderServices> services = fixture.pointing_at(server);

  CapturedRequest only_request() const {
    const auto seen = server.requests();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? CapturedRequest{} : seen.front();
  }
};

TEST_F(AiProvidersHttpTest, OpenAiSendsTheBearerKeyAndTemperature) {
  fixture.store_key("openai", "sk-test-openai");
  server.add(http_answer(200, kChatAnswer));
  const auto reply = OpenAiProvider("gpt-4o-mini", services).complete(ask("why?"));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "hi");
  EXPECT_EQ(reply->model, "gpt-4o-mini");
  const auto seen = only_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1/chat/completions");
  EXPECT_EQ(seen.header("authorization"), "Bearer sk-test-openai");
  EXPECT_EQ(seen.header("user-agent"), "korvelt-terminal-ai/0.1");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.body.find("\"temperature\":0.2}"), seen.body.size() - std::string("\"temperature\":0.2}").size());
  const auto body = body_of(seen);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], std::string(chat_mode_system_prompt(ask(""))));
  EXPECT_EQ(body["messages"][1]["content"], "why?");
  EXPECT_FALSE(body.contains("stream"));
}

TEST_F(AiProvidersHttpTest, FailedAnswersBecomeTheProvidersSentences) {
  fixture.store_key("openai", "sk-test-openai");
  const std::string long_body(1000, 'e');
  const struct {
    const char* reason;
    testing_support::ScriptedAnswer answer;
    std::string message;
  } cases[] = {
      {"an error status shows its reason and a shortened body", http_answer(401, long_body),
       "OpenAI returned 401 Unauthorized: " + std::string(240, 'e') + "\u2026"},
      {"no choices is an empty answer", http_answer(200, R"({"choices":[]})"), ""},
      {"a null content does not read", http_answer(200, R"({"choices":[{"message":{"content":null}}]})"),
       "OpenAI response parse failed: "},
      {"a body that is not JSON", http_answer(200, "<html>"), "OpenAI response parse failed: "},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer one({c.answer});
    const auto reply = OpenAiProvider("gpt-4o-mini", fixture.pointing_at(one)).complete(ask("q"));
    if (c.message.empty()) {
      ASSERT_TRUE(reply) << c.reason;
      EXPECT_EQ(reply->text, "") << c.reason;
      continue;
    }
    ASSERT_FALSE(reply) << c.reason;
    EXPECT_EQ(reply.error().code, std::string(error_code::kSetup)) << c.reason;
    EXPECT_TRUE(reply.error().message.starts_with(c.message)) << c.reason << ": " << reply.error().message;
  }
}

TEST_F(AiProvidersHttpTest, MissingKeysAreValidationSentences) {
  EXPECT_EQ(OpenAiProvider("m", services).complete(ask("q")).error(),
            AppError::validation("OpenAI API key is not configured."));
  EXPECT_EQ(OpenAiProvider("m", services).check_ready().error(),
            AppError::validation("Add an OpenAI API key in AI Settings."));
  EXPECT_EQ(AnthropicProvider("m", services).complete(ask("q")).error(),
            AppError::validation("Anthropic API key is not configured."));
  EXPECT_EQ(AnthropicProvider("m", services).check_ready().error(),
            AppError::validation("Add an Anthropic API key in AI Settings."));
  EXPECT_EQ(GeminiProvider("m", services).complete(ask("q")).error(),
            AppError::validation("Gemini API key is not configured."));
  EXPECT_EQ(GeminiProvider("m", services).check_ready().error(),
            AppError::validation("Add a Gemini API key in AI Settings."));
  EXPECT_EQ(OpenRouterProvider("m", services).complete(ask("q")).error(),
            AppError::validation("OpenRouter API key is not configured."));
  EXPECT_EQ(OpenAiCompatibleProvider("  ", "m", "openai_compatible", services).check_ready().error(),
            AppError::validation("Base URL is empty."));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiProvidersHttpTest, StreamedAnswerEmitsEachDeltaInOrder) {
  fixture.store_key("openai", "sk-test-openai");
  server.add(event_stream_answer({
      ": keep-alive\n\n",
      "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\ndata: {\"choices\":[{\"del",
      "ta\":{\"content\":\"Caf\xC3",
      "\xA9 \"}}]}\r\n\r\nevent: message\ndata:{\"choices\":[{\"delta\":{\"content\":\"skipped\"}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\"\"}},{\"delta\":{\"content\":\"ok\"}}]}\n",
      "data: [DONE]\r\n",
  }));
  std::vector<std::string> events;
  const StreamTarget target{"run-1", "conv-1", [&events](std::string_view name, std::string payload) {
                              EXPECT_EQ(name, "ai:stream");
                              events.push_back(std::move(payload));
                            }};
  ChatRequest request = ask("stream please");
  request.provider = "openai";
  const auto reply = generate_reply(ProviderConfig{}, services, request, std::nullopt, {}, true, target);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "Caf\xC3\xA9 ");
  EXPECT_EQ(reply->model, "gpt-4o-mini");
  EXPECT_EQ(events, (std::vector<std::string>{R"({"runId":"run-1","conversationId":"conv-1","delta":"Caf)"
                                              "\xC3\xA9"
                                              R"( "})"}));
  const auto body = only_request().body;
  EXPECT_NE(body.find("\"temperature\":0.2,\"stream\":true}"), std::string::npos) << body;
}

TEST_F(AiProvidersHttpTest, StreamFailuresKeepWhatWasSentAndSayWhy) {
  fixture.store_key("openai", "sk-test-openai");
  ScriptedHttpServer stalled({stalled_answer()});
  ScriptedHttpServer refusing({http_answer(429, "slow down")});
  std::vector<std::string> events;
  const StreamTarget target{"r", "c", [&events](std::string_view, std::string payload) { events.push_back(payload); }};
  ChatRequest request = ask("q");
  request.provider = "openai";

  const auto cut = generate_reply({}, fixture.pointing_at(stalled, 300ms), request, std::nullopt, {}, true, target);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message.starts_with("OpenAI stream read failed: ")) << cut.error().message;

  const auto refused = generate_reply({}, fixture.pointing_at(refusing), request, std::nullopt, {}, true, target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::setup("OpenAI returned 429 Too Many Requests: slow down"));
  EXPECT_TRUE(events.empty());
}

TEST_F(AiProvidersHttpTest, AnAnswerPastTheCapStopsTheTransferAndFailsWithTheProvidersSentence) {
  for (const char* provider : {"openai", "anthropic", "gemini"}) fixture.store_key(provider, "sk-test");
  constexpr std::uint64_t kCap = 1024 * 1024;
  fixture.answer_cap = kCap;
  const std::string filler(4096, 'a');
  const std::string too_large = "the answer is larger than 1 MiB";
  const std::string delta = R"(data: {"choices":[{"delta":{"content":")" + filler + "\"}}]}\n\n";
  using Call = std::function<Result<ProviderReply>(std::shared_ptr<const ProviderServices>, const StreamTarget&)>;
  const Call openai = [](auto provided, const StreamTarget&) {
    return OpenAiProvider("m", provided).complete(ask("q"));
  };
  const Call streamed = [](auto provided, const StreamTarget& target) {
    ChatRequest request = ask("q");
    request.provider = "openai";
    return generate_reply({}, provided, request, std::nullopt, {}, true, target);
  };
  struct Case {
    const char* reason;
    testing_support::ScriptedAnswer answer;
    Call call;
    std::string message;
  };
  const Case cases[] = {
      {"an OpenAI body without end",
       endless_answer("application/json", R"({"choices":[{"message":{"content":")", filler), openai,
       "OpenAI response parse failed: " + too_large},
      {"a body announced longer than the cap", http_answer(200, std::string(kCap + 1, ' ')), openai,
       "OpenAI request failed: " + too_large},
      {"a stream of deltas without end", endless_answer("text/event-stream", "", delta), streamed,
       "OpenAI stream read failed: " + too_large},
      {"a stream line without end", endless_answer("text/event-stream", "data: {", filler), streamed,
       "OpenAI stream read failed: " + too_large},
      {"a compatible server's body without end", endless_answer("application/json", "{", filler),
       [](auto provided, const StreamTarget&) {
         return OpenAiCompatibleProvider(provided->endpoints.openai_api_base, "m", "openai_compatible", provided)
             .complete(ask("q"));
       },
       "Local response parse failed: " + too_large},
      {"an Anthropic body without end", endless_answer("application/json", "{", filler),
       [](auto provided, const StreamTarget&) { return AnthropicProvider("m", provided).complete(ask("q")); },
       "Anthropic response parse failed: " + too_large},
      {"a Gemini body without end", endless_answer("application/json", "{", filler),
       [](auto provided, const StreamTarget&) { return GeminiProvider("m", provided).complete(ask("q")); },
       "Gemini response parse failed: " + too_large},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer endless({c.answer});
    std::size_t streamed_bytes = 0;
    const StreamTarget target{"r", "c",
                              [&](std::string_view, std::string payload) { streamed_bytes += payload.size(); }};
    // The exchange may take its whole limit only when the cap does not hold.
    const auto reply = c.call(fixture.pointing_at(endless, 30s), target);
    ASSERT_FALSE(reply) << c.reason;
    EXPECT_EQ(reply.error(), AppError::setup(c.message)) << c.reason;
    EXPECT_LE(streamed_bytes, 2 * kCap) << c.reason;
  }
}

TEST_F(AiProvidersHttpTest, StreamingOnlyForOpenAi) {
  fixture.store_key("anthropic", "sk-ant-test");
  server.add(http_answer(200, R"({"content":[{"type":"text","text":"a"},{"type":"tool_use"},{"text":"b"}]})"));
  std::vector<std::string> events;
  const StreamTarget target{"r", "c", [&events](std::string_view, std::string payload) { events.push_back(payload); }};
  ChatRequest request = ask("q");
  request.provider = "anthropic";
  const auto reply = generate_reply({}, services, request, std::nullopt, {}, true, target);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "ab");
  EXPECT_TRUE(events.empty());
}

TEST_F(AiProvidersHttpTest, AnthropicRetriesTransientStatusesWithGrowingPauses) {
  fixture.store_key("anthropic", "sk-ant-test");
  const std::string ok = R"({"content":[{"text":"fine"}]})";
  const struct {
    const char* reason;
    std::vector<testing_support::ScriptedAnswer> script;
    std::vector<std::chrono::milliseconds> pauses;
    std::string outcome;  // the reply text, or the failure message
    bool succeeds;
  } cases[] = {
      {"three overloads", {http_answer(529, "{}")}, {800ms, 1600ms},
       "Anthropic is temporarily overloaded. Wait a few seconds and try again, or switch to a lighter model (e.g. "
       "Haiku) in Settings.",
       false},
      {"one 503 then success", {http_answer(503, ""), http_answer(200, ok)}, {800ms}, "fine", true},
      {"a rate-limit body on 400 is not retried", {http_answer(400, "Rate Limit exceeded")}, {},
       "Anthropic rate limit reached. Wait a moment or check your account quota.", false},
      {"three bad gateways", {http_answer(502, "")}, {800ms, 1600ms},
       "Anthropic is temporarily unavailable (502). Try again shortly.", false},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer scripted(c.script);
    fixture.pauses->clear();
    const auto reply = AnthropicProvider("claude-3-5-haiku-latest", fixture.pointing_at(scripted)).complete(ask("q"));
    EXPECT_EQ(*fixture.pauses, c.pauses) << c.reason;
    if (c.succeeds) {
      ASSERT_TRUE(reply) << c.reason;
      EXPECT_EQ(reply->text, c.outcome) << c.reason;
    } else {
      ASSERT_FALSE(reply) << c.reason;
      EXPECT_EQ(reply.error(), AppError::setup(c.outcome)) << c.reason;
    }
  }
}

TEST_F(AiProvidersHttpTest, AnthropicSendsItsHeadersAndTokenLimit) {
  fixture.store_key("anthropic", "sk-ant-test");
  server.add(http_answer(200, R"({"content":[]})"));
  ChatRequest request = ask("q");
  request.generate_kind = "quick_command";
  request.mode = "generate";
  ASSERT_TRUE(AnthropicProvider("claude-3-5-haiku-latest", services).complete(request));
  const auto seen = only_request();
  EXPECT_EQ(seen.target, "/v1/messages");
  EXPECT_EQ(seen.header("x-api-key"), "sk-ant-test");
  EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(seen.has_header("authorization"));
  const auto body = body_of(seen);
  EXPECT_EQ(body["max_tokens"], 256);
  EXPECT_EQ(body["system"], std::string(chat_mode_system_prompt(request)));
  EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"user","content":"q"}])"));
  EXPECT_EQ(seen.body.substr(0, 9), "{\"model\":");
}

TEST_F(AiProvidersHttpTest, GeminiKeyTravelsInItsHeaderNeverInTheAddress) {
  fixture.store_key("gemini", "AIza-test-gemini");
  server.add(http_answer(
      200, R"({"candidates":[{"content":{"parts":[{"text":"a"},{},{"text":"b"}]}},{"content":{"parts":[{"text":"c"}]}}]})"));
  const auto reply = GeminiProvider("gemini-2.0-flash", services).complete(ask("q"));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->text, "abc");
  const auto seen = only_request();
  EXPECT_EQ(seen.target, "/v1beta/models/gemini-2.0-flash:generateContent");
  EXPECT_EQ(seen.header("x-goog-api-key"), "AIza-test-gemini");
  EXPECT_EQ(seen.target.find("AIza"), std::string::npos);
  const auto body = body_of(seen);
  EXPECT_EQ(body["contents"], nlohmann::json::parse(R"([{"role":"user","parts":[{"text":"q"}]}])"));
  EXPECT_FALSE(body["systemInstruction"].contains("role"));
  EXPECT_NE(seen.body.find("\"generationConfig\":{\"temperature\":0.2}"), std::string::npos);

  ScriptedHttpServer refusing({http_answer(200, R"({"promptFeedback":{}})"), http_answer(403, "denied")});
  const GeminiProvider failing("gemini-1.5-pro", fixture.pointing_at(refusing));
  const auto unreadable = failing.complete(ask("q"));
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with("Gemini response parse failed: ")) << unreadable.error().message;
  EXPECT_EQ(failing.complete(ask("q")).error(), AppError::setup("Gemini returned 403 Forbidden: denied"));
}

TEST_F(AiProvidersHttpTest, CompatibleServerGetsTheRenderedPromptAsItIsAndNoKeyWhenNoneIsStored) {
  server.add(http_answer(200, kChatAnswer));
  // The chat run renders host, selection and output into the prompt; the raw fields are
  // not sent a second time.
  ChatRequest request = ask("Mode: ask\n\nUser question:\nwhat broke?");
  request.host = ContextHost{};
  request.session = ActiveSession{std::nullopt, "ssh", std::nullopt};
  request.selection = ContextSelection{"selection", "raw selection"};
  request.recent_output = std::string(25000, 'o');
  const OpenAiCompatibleProvider provider(server.url("/v1//"), "local", "openai_compatible", services);
  const auto reply = provider.complete(request);
  ASSERT_TRUE(reply) << reply.error().message;
  const auto seen = only_request();
  EXPECT_EQ(seen.target, "/v1/chat/completions");
  EXPECT_FALSE(seen.has_header("authorization"));
  const auto body = body_of(seen);
  EXPECT_FALSE(body.contains("temperature"));
  EXPECT_EQ(body["messages"][1]["content"], request.user_message);
  EXPECT_EQ(seen.body.find("raw selection"), std::string::npos);
}

TEST_F(AiProvidersHttpTest, AKeyIsSentOverPlainHttpOnlyToThisComputer) {
  fixture.store_key("openai_compatible", "sk-local");
  server.add(http_answer(200, kChatAnswer));
  ASSERT_TRUE(OpenAiCompatibleProvider(server.url("/v1"), "local", "openai_compatible", services).complete(ask("q")));
  EXPECT_EQ(only_request().header("authorization"), "Bearer sk-local");

  const auto refused =
      OpenAiCompatibleProvider("http://192.0.2.10:8080/v1", "local", "openai_compatible", services).complete(ask("q"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, std::string(error_code::kValidation));
  EXPECT_EQ(server.requests().size(), 1u);
}

// A server that speaks the OpenAI API serves it under /v1; a base URL without it finds
// nothing, and the refusal says where to look, on the models path and the chat path alike.
TEST_F(AiProvidersHttpTest, ANotFoundFromABaseWithoutV1SaysWhereSuchServersServe) {
  constexpr std::string_view kHint = " The base URL of OpenAI-compatible servers usually ends in /v1.";
  const struct {
    const char* why;
    bool chat;  // else the models list
    std::string base_path;
    bool hinted;
  } cases[] = {
      {"models, the server's root", false, "", true},
      {"models, the server's root with a slash", false, "/", true},
      {"models, a base under /v1", false, "/v1", false},
      {"models, a base under /v1 with a slash", false, "/v1/", false},
      {"chat, the server's root", true, "", true},
      {"chat, a base under /v1", true, "/v1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedHttpServer one({http_answer(404, R"({"error":"Cannot GET /models"})")});
    const auto pointed = fixture.pointing_at(one);
    const std::string base = one.url(c.base_path);
    const AppError error =
        c.chat ? OpenAiCompatibleProvider(base, "local", "openai_compatible", pointed).complete(ask("q")).error()
               : list_provider_models("openai_compatible", *pointed, base).error();
    const std::string status = std::string(c.chat ? "Local provider" : "Models endpoint") +
                               R"( returned 404 Not Found: {"error":"Cannot GET /models"})";
    EXPECT_EQ(error, AppError::setup(status + (c.hinted ? std::string(kHint) : std::string())));
  }
}

TEST_F(AiProvidersHttpTest, OpenRouterUsesItsBaseAndKey) {
  fixture.store_key("openrouter", "sk-or-test");
  server.add(http_answer(500, "boom"));
  const auto reply = OpenRouterProvider("openai/gpt-4o-mini", services).complete(ask("q"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), AppError::setup("Local provider returned 500 Internal Server Error: boom"));
  const auto seen = only_request();
  EXPECT_EQ(seen.target, "/api/v1/chat/completions");
  EXPECT_EQ(seen.header("authorization"), "Bearer sk-or-test");
  EXPECT_EQ(body_of(seen)["model"], "openai/gpt-4o-mini");
}

TEST_F(AiProvidersHttpTest, ARequestModelIsSentUntrimmed) {
  fixture.store_key("openai", "sk-test-openai");
  server.add(http_answer(200, kChatAnswer));
  ChatRequest request = ask("q");
  request.model = " gpt-4o ";
  const auto reply = OpenAiProvider("gpt-4o-mini", services).complete(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->model, " gpt-4o ");
  EXPECT_EQ(body_of(only_request())["model"], " gpt-4o ");
}

TEST_F(AiProvidersHttpTest, ResolveProviderFallsBackToEcho) {
  fixture.store_key("anthropic", "sk-ant-test");
  ProviderConfig config;
  const struct {
    const char* reason;
    std::optional<std::string> provider;
    std::optional<ProviderDefaults> defaults;
    ProviderKind kind;
  } cases[] = {
      {"nothing chosen", std::nullopt, std::nullopt, ProviderKind::kEcho},
      {"wrong case", "OpenAI", std::nullopt, ProviderKind::kEcho},
      {"leading space", " openai", std::nullopt, ProviderKind::kEcho},
      {"no stored key", "openai", std::nullopt, ProviderKind::kEcho},
      {"a stored key", "anthropic", std::nullopt, ProviderKind::kAnthropic},
      {"the default provider", std::nullopt, ProviderDefaults{"anthropic", std::nullopt}, ProviderKind::kAnthropic},
  };
  for (const auto& c : cases) {
    ChatRequest request = ask("q");
    request.provider = c.provider;
    const auto provider = resolve_provider(config, services, request, c.defaults, {});
    ASSERT_TRUE(provider) << c.reason;
    EXPECT_EQ((*provider)->kind(), c.kind) << c.reason;
  }
  ChatRequest compatible = ask("q");
  compatible.provider = "openai_compatible";
  config.openai_compatible_base_url = "   ";
  EXPECT_EQ(resolve_provider(config, services, compatible, std::nullopt, {}).error(),
            AppError::validation("Set a base URL for the OpenAI-compatible provider."));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace korvelt::ai

namespace korvelt::ai {
namespace {

TEST(AiHttpClientTest, TheProgramsClientHasTheAiLimitsAndBasesFromTheEnvironment) {
  setenv("KORVELT_OPENAI_API_BASE", "http://127.0.0.1:9/openai", 1);
  setenv("KORVELT_GEMINI_MODELS_BASE", "", 1);
  const auto services = make_provider_services(nullptr);
  unsetenv("KORVELT_OPENAI_API_BASE");
  unsetenv("KORVELT_GEMINI_MODELS_BASE");
  EXPECT_EQ(services->endpoints.openai_api_base, "http://127.0.0.1:9/openai");
  EXPECT_EQ(services->endpoints.gemini_models_base, "https://generativelanguage.googleapis.com/v1beta/models");
  EXPECT_EQ(services->endpoints.anthropic_api_base, "https://api.anthropic.com");
  EXPECT_EQ(services->endpoints.openrouter_api_base, "https://openrouter.ai/api/v1");

  const auto client = build_ai_http_client(*services);
  ASSERT_TRUE(client);
  const auto request = client->new_request(http::Method::kGet, "https://example.invalid/");
  EXPECT_EQ(request.total_timeout, std::chrono::milliseconds(60000));
  EXPECT_EQ(request.connect_timeout, std::chrono::milliseconds(15000));
  EXPECT_EQ(request.user_agent, "korvelt-terminal-ai/0.1");
  EXPECT_FALSE(request.follow_redirects);
  EXPECT_EQ(request.max_body_bytes, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace korvelt::ai
