#include <gtest/gtest.h>

#include "services/ai/providers/local_only.h"

namespace korvelt::ai {
namespace {

TEST(LocalOnlyTest, OnlyEchoAndASelfHostedServerOnAPrivateAddressMayBeUsed) {
  const struct {
    ProviderKind kind;
    const char* base_url;
    bool allowed;
  } cases[] = {
      {ProviderKind::kEcho, "", true},
      {ProviderKind::kOpenAi, "http://127.0.0.1:1/v1", false},
      {ProviderKind::kAnthropic, "", false},
      {ProviderKind::kOpenRouter, "", false},
      {ProviderKind::kGemini, "", false},
      {ProviderKind::kOpenAiCompatible, "http://127.0.0.1:11434/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://localhost:8000/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://[::1]:8000/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://10.1.2.3/v1", true},
      {ProviderKind::kOpenAiCompatible, "https://172.16.0.9/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://172.31.255.1/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://192.168.1.20:8000/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://169.254.10.1/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://[fd12:3456::1]/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://[fe80::1]/v1", true},
      {ProviderKind::kOpenAiCompatible, "http://172.32.0.1/v1", false},
      {ProviderKind::kOpenAiCompatible, "http://192.169.0.1/v1", false},
      {ProviderKind::kOpenAiCompatible, "http://11.0.0.1/v1", false},
      {ProviderKind::kOpenAiCompatible, "https://api.example.com/v1", false},
      {ProviderKind::kOpenAiCompatible, "http://10.0.0.1.example.com/v1", false},
      {ProviderKind::kOpenAiCompatible, "http://[2001:db8::1]/v1", false},
      {ProviderKind::kOpenAiCompatible, "not a url", false},
  };
  for (const auto& c : cases) {
    ProviderConfig config;
    config.openai_compatible_base_url = c.base_url;
    const auto checked = check_local_only(c.kind, config);
    EXPECT_EQ(checked.has_value(), c.allowed) << provider_id(c.kind) << " " << c.base_url;
    if (!checked) {
      EXPECT_EQ(checked.error().code, std::string(error_code::kValidation));
    }
  }
  EXPECT_EQ(check_local_only(ProviderKind::kOpenAi, {}).error().message,
            "Local-only mode is on, so OpenAI is not contacted. Choose the offline echo provider or a self-hosted "
            "server on this computer or a private network address.");
}

}  // namespace
}  // namespace korvelt::ai
