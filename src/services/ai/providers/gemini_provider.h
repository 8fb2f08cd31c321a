#pragma once
// Gemini content generation: the key travels in the "x-goog-api-key" header, never in the
// address, so no logged or shown address can carry it. One exchange, no retries.
// Immutable; complete() blocks its worker for the exchange.

#include "services/ai/providers/keyed_provider.h"

namespace korvelt::ai {

class GeminiProvider final : public KeyedProvider {
 public:
  using KeyedProvider::KeyedProvider;

  ProviderKind kind() const override { return ProviderKind::kGemini; }
  Result<void> check_ready() const override;
  Result<ProviderReply> complete(const ChatRequest& request) const override;
};

}  // namespace korvelt::ai
