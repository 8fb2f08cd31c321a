#include <gtest/gtest.h>

#include "services/ai/providers/http_error.h"
#include "services/ai/providers/model_choice.h"

namespace korvelt::ai {
namespace {

ChatRequest with_model(std::optional<std::string> model) {
  ChatRequest request;
  request.model = std::move(model);
  return request;
}

TEST(AiModelChoiceTest, ResolveModelFollowsRequestDefaultsAndOverrides) {
  const ModelOverrides none;
  const ProviderDefaults default_gpt4o{"openai", "gpt-4o"};
  const struct {
    const char* reason;
    std::string provider;
    std::optional<std::string> requested;
    std::optional<ProviderDefaults> defaults;
    ModelOverrides overrides;
    std::string expected;
  } cases[] = {
      {"a listed model is trimmed", "openai", "  gpt-4o  ", std::nullopt, none, "gpt-4o"},
      {"an unlisted model falls to the preference", "openai", "gpt-5", std::nullopt, none, "gpt-4o-mini"},
      {"a blank model falls to the preference", "openai", "   ", std::nullopt, none, "gpt-4o-mini"},
      {"a blank request model does not take the default", "openai", "", default_gpt4o, none, "gpt-4o-mini"},
      {"no request model takes the default", "openai", std::nullopt, default_gpt4o, none, "gpt-4o"},
      {"first preference present in the overrides", "openai", std::nullopt, std::nullopt,
       {{"openai", {"my-model", "gpt-4o"}}}, "gpt-4o"},
      {"an override list without preferences", "openai", std::nullopt, std::nullopt, {{"openai", {"my-model"}}},
       "my-model"},
      {"an empty override list keeps the built-in list", "openai", "gpt-4o", std::nullopt, {{"openai", {}}},
       "gpt-4o"},
      {"gemini has no preference list", "gemini", std::nullopt, std::nullopt, none, "gemini-2.0-flash"},
      {"an unknown provider accepts any model", "foo", "x", std::nullopt, none, "x"},
      {"an unknown provider without a model", "foo", std::nullopt, std::nullopt, none, "echo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_model(c.provider, with_model(c.requested), c.defaults, c.overrides), c.expected) << c.reason;
  }
}

TEST(AiModelChoiceTest, NormalizeDefaultModelKeepsOnlyAllowedModels) {
  const struct {
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, "gpt-4o", std::nullopt},
      {"foo", "x", "x"},
      {"foo", std::nullopt, "echo"},
      {"anthropic", "claude-3-7-sonnet-latest", "claude-3-5-haiku-latest"},
      {"anthropic", " claude-3-5-sonnet-latest ", "claude-3-5-sonnet-latest"},
  };
  for (const auto& c : cases) {
    AiSettings settings;
    settings.default_provider = c.provider;
    settings.default_model = c.model;
    normalize_default_model(settings);
    EXPECT_EQ(settings.default_model, c.expected) << c.provider.value_or("(none)");
  }
}

TEST(AiModelChoiceTest, ProviderInfosComeInTheirFixedOrder) {
  const auto infos = list_provider_infos(ProviderConfig{}, {});
  ASSERT_EQ(infos.size(), 6u);
  const std::vector<std::vector<std::string>> expected = {
      {"openai", "OpenAI", "gpt-4o-mini"},
      {"anthropic", "Anthropic", "claude-3-5-haiku-latest"},
      {"openrouter", "OpenRouter", "openai/gpt-4o-mini"},
      {"openai_compatible", "OpenAI-compatible", "local"},
      {"gemini", "Google Gemini", "gemini-2.0-flash"},
      {"echo", "Echo (offline)", "echo"},
  };
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].id, expected[i][0]);
    EXPECT_EQ(infos[i].label, expected[i][1]);
    EXPECT_EQ(infos[i].default_model, expected[i][2]);
  }
  EXPECT_TRUE(infos[0].needs_api_key);
  EXPECT_FALSE(infos[3].needs_api_key);
  EXPECT_FALSE(infos[5].needs_api_key);
  EXPECT_EQ(infos[4].models, (std::vector<std::string>{"gemini-2.0-flash", "gemini-1.5-pro", "gemini-1.5-flash"}));
}

TEST(AiModelChoiceTest, TruncateWithEllipsisCutsOnCharacterBoundaries) {
  EXPECT_EQ(truncate_with_ellipsis("h\xC3\xA9llo", 2), "h\u2026");
  EXPECT_EQ(truncate_with_ellipsis("abc", 3), "abc");
  EXPECT_EQ(truncate_with_ellipsis("abcd", 0), "\u2026");
  EXPECT_EQ(truncate_with_ellipsis("\xC3\xA9", 1), "\u2026");
}

TEST(AiModelChoiceTest, ProviderHttpErrorsBecomeSentences) {
  const std::string long_body(300, 'b');
  const struct {
    long status;
    std::string body;
    std::string expected;
  } cases[] = {
      {529, "", "Anthropic is temporarily overloaded. Wait a few seconds and try again, or switch to a lighter model "
                "(e.g. Haiku) in Settings."},
      {500, "{\"type\":\"Overloaded_error\"}",
       "Anthropic is temporarily overloaded. Wait a few seconds and try again, or switch to a lighter model (e.g. "
       "Haiku) in Settings."},
      {400, "Rate Limit exceeded", "Anthropic rate limit reached. Wait a moment or check your account quota."},
      {429, "", "Anthropic rate limit reached. Wait a moment or check your account quota."},
      {502, "", "Anthropic is temporarily unavailable (502). Try again shortly."},
      {401, long_body, "Anthropic returned 401 Unauthorized: " + std::string(240, 'b') + "\u2026"},
      {599, "x", "Anthropic returned 599 <unknown status code>: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_provider_http_error("Anthropic", c.status, c.body), AppError::setup(c.expected)) << c.status;
  }
}

}  // namespace
}  // namespace korvelt::ai
