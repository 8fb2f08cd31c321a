#pragma once
// Any server that speaks OpenAI chat completions at a configured base URL, with an
// optional bearer key; OpenRouter is this provider pointed at its own API base and key.
// The user text is the prompt the chat run rendered (the budgeted context), sent as it is.
// Immutable; complete() blocks its worker for the exchange.

#include <memory>
#include <optional>
#include <string>

#include "services/ai/providers/keyed_provider.h"

namespace korvelt::ai {

class OpenAiCompatibleProvider final : public AiProvider {
 public:
  // `key`: what resolution read for `key_id` (possibly no key); absent, each call reads it.
  OpenAiCompatibleProvider(std::string base_url, std::string model, std::string key_id,
                           std::shared_ptr<const ProviderServices> services, std::optional<HeldKey> key = std::nullopt)
      : base_url_(std::move(base_url)),
        model_(std::move(model)),
        key_id_(std::move(key_id)),
        services_(std::move(services)),
        key_(std::move(key)) {}

  ProviderKind kind() const override { return ProviderKind::kOpenAiCompatible; }
  Result<void> check_ready() const override;
  Result<ProviderReply> complete(const ChatRequest& request) const override;

 private:
  std::string base_url_;
  std::string model_;
  std::string key_id_;
  std::shared_ptr<const ProviderServices> services_;
  std::optional<HeldKey> key_;
};

class OpenRouterProvider final : public KeyedProvider {
 public:
  using KeyedProvider::KeyedProvider;

  ProviderKind kind() const override { return ProviderKind::kOpenRouter; }
  Result<void> check_ready() const override;
  Result<ProviderReply> complete(const ChatRequest& request) const override;
};

}  // namespace korvelt::ai
