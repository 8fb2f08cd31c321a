#pragma once
// Anthropic messages: the key in "x-api-key", the API version header, up to three
// attempts for the transient statuses with a growing pause, and refusals as sentences.
// Immutable; complete() blocks its worker for the exchanges and the pauses.

#include "services/ai/providers/keyed_provider.h"

namespace korvelt::ai {

inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

class AnthropicProvider final : public KeyedProvider {
 public:
  using KeyedProvider::KeyedProvider;

  ProviderKind kind() const override { return ProviderKind::kAnthropic; }
  Result<void> check_ready() const override;
  Result<ProviderReply> complete(const ChatRequest& request) const override;
};

}  // namespace korvelt::ai
