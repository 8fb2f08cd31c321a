#include <gtest/gtest.h>

#include "services/ai/model_catalog.h"
#include "tests/support/provider_test_fixture.h"

namespace korvelt::ai {
namespace {

using testing_support::http_answer;
using testing_support::ProviderTestServices;
using testing_support::ScriptedHttpServer;

using Models = std::vector<std::string>;

std::string model_list(const Models& ids) {
  std::string text = R"({"object":"list","data":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + std::string(R"({"id":")") + ids[i] + "\"}";
  return text + "]}";
}

class AiModelCatalogTest : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  ProviderTestServices fixture;
  std::shared_ptr<const ProviderServices> services = fixture.pointing_at(server);
};

TEST_F(AiModelCatalogTest, OpenAiKeepsChatModelsSortedOnce) {
  fixture.store_key("openai", "sk-openai");
  server.add(http_answer(200, model_list({"gpt-4o", "gpt-4o-mini-tts", "text-embedding-3-small", "o1", "o3-mini",
                                          "chatgpt-4o-latest", "davinci-002", "gpt-4o", "omni-moderation-latest",
                                          "GPT-4O"})));
  const auto models = list_provider_models("openai", *services, "");
  ASSERT_TRUE(models) << models.error().message;
  EXPECT_EQ(*models, (Models{"GPT-4O", "chatgpt-4o-latest", "gpt-4o", "o1", "o3-mini"}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/v1/models");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-openai");
}

TEST_F(AiModelCatalogTest, AnthropicKeepsClaudeModels) {
  fixture.store_key("anthropic", "sk-ant");
  server.add(http_answer(200, model_list({"claude-3-5-haiku-latest", "Claude-x", "claude"})));
  const auto models = list_provider_models("anthropic", *services, "");
  ASSERT_TRUE(models) << models.error().message;
  EXPECT_EQ(*models, (Models{"claude", "claude-3-5-haiku-latest"}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("x-api-key"), "sk-ant");
  EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
}

TEST_F(AiModelCatalogTest, CompatibleServersListEverything) {
  fixture.backend->put("ai:openai_compatible.Korvelt", "   ");
  server.add(http_answer(200, model_list({"b", "a", "b"})));
  const auto models = list_provider_models("openai_compatible", *services, "  " + server.url("/v1/") + " ");
  ASSERT_TRUE(models) << models.error().message;
  EXPECT_EQ(*models, (Models{"a", "b"}));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/models");
  EXPECT_FALSE(seen[0].has_header("authorization"));
}

TEST_F(AiModelCatalogTest, OpenRouterListsThroughItsBase) {
  fixture.store_key("openrouter", "sk-or");
  server.add(http_answer(200, model_list({"openai/gpt-4o-mini"})));
  const auto models = list_provider_models("openrouter", *services, "");
  ASSERT_TRUE(models) << models.error().message;
  EXPECT_EQ(server.requests().at(0).target, "/api/v1/models");
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer sk-or");
}

TEST_F(AiModelCatalogTest, FailuresAreSentences) {
  fixture.store_key("openai", "sk-openai");
  fixture.store_key("anthropic", "sk-ant");
  const struct {
    const char* reason;
    std::string provider;
    testing_support::ScriptedAnswer answer;
    std::string message_start;
  } cases[] = {
      {"an empty compatible list", "openai_compatible", http_answer(200, R"({"data":[]})"),
       "Models endpoint returned an empty list."},
      {"a compatible answer without data", "openai_compatible", http_answer(200, "{}"),
       "Models response parse failed: "},
      {"a compatible error status", "openai_compatible", http_answer(404, "nope"),
       "Models endpoint returned 404 Not Found: nope"},
      {"no chat models", "openai", http_answer(200, model_list({"whisper-1"})),
       "OpenAI returned no chat models for this key."},
      {"an OpenAI error status", "openai", http_answer(401, "bad key"), "OpenAI models returned 401 Unauthorized: bad key"},
      {"no Claude models", "anthropic", http_answer(200, model_list({"other"})),
       "Anthropic returned no Claude models for this key."},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer one({c.answer});
    const auto models = list_provider_models(c.provider, *fixture.pointing_at(one), one.url("/v1"));
    ASSERT_FALSE(models) << c.reason;
    EXPECT_EQ(models.error().code, std::string(error_code::kSetup)) << c.reason;
    EXPECT_TRUE(models.error().message.starts_with(c.message_start)) << c.reason << ": " << models.error().message;
  }
}

TEST_F(AiModelCatalogTest, RefusalsBeforeAnyRequest) {
  EXPECT_EQ(list_provider_models("echo", *services, ""), Models{"echo"});
  EXPECT_EQ(list_provider_models("gemini", *services, "").error(), AppError::validation("Unknown provider: gemini"));
  EXPECT_EQ(list_provider_models("openai", *services, "").error(),
            AppError::validation("Add an OpenAI API key in AI Settings."));
  EXPECT_EQ(list_provider_models("anthropic", *services, "").error(),
            AppError::validation("Add an Anthropic API key in AI Settings."));
  EXPECT_EQ(list_provider_models("openrouter", *services, "").error(),
            AppError::validation("Add an OpenRouter API key in AI Settings."));
  EXPECT_EQ(list_provider_models("openai_compatible", *services, "  / ").error(),
            AppError::validation("Base URL is empty."));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace korvelt::ai
