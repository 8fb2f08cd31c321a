#pragma once
// Any server that speaks OpenAI chat completions at a configured base URL, with an
// optional bearer key; OpenRouter is this provider pointed at its own API base and key.
// Immutable; complete() blocks its worker for the exchange.

#include <memory>
#include <string>

#include "services/ai/providers/keyed_provider.h"

namespace korvelt::ai {

class OpenAiCompatibleProvider final : public AiProvider {
 public:
  OpenAiCompatibleProvider(std::string base_url, std::string model, std::string key_id,
                           std::shared_ptr<const ProviderServices> services)
      : base_url_(std::move(base_url)),
        model_(std::move(model)),
        key_id_(std::move(key_id)),
        services_(std::move(services)) {}

  ProviderKind kind() const override { return ProviderKind::kOpenAiCompatible; }
  Result<void> check_ready() const override;
  Result<ProviderReply> complete(const ChatRequest& request) const override;

 private:
  std::string base_url_;
  std::string model_;
  std::string key_id_;
  std::shared_ptr<const ProviderServices> services_;
};

class OpenRouterProvider final : public KeyedProvider {
 public:
  using KeyedProvider::KeyedProvider;

  ProviderKind kind() const override { return ProviderKind::kOpenRouter; }
  Result<void> check_ready() const override;
  Result<ProviderReply> complete(const ChatRequest& request) const override;
};

// The user text for a request that carries a host, a selection or recent output; the
// selection and the output are redacted first, so a secret on the page never leaves.
std::string build_compatible_user_prompt(const ChatRequest& request);

}  // namespace korvelt::ai
