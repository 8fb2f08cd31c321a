#pragma once
// The offline stand-by: answers from what the request carried (question, redacted
// selection, host), marks a dangerous selection, and says how to configure a real
// provider. Contacts nothing and cannot fail; stateless.

#include "services/ai/providers/ai_provider.h"

namespace korvelt::ai {

class EchoProvider final : public AiProvider {
 public:
  ProviderKind kind() const override { return ProviderKind::kEcho; }
  Result<void> check_ready() const override { return {}; }
  Result<ProviderReply> complete(const ChatRequest& request) const override;
};

std::string echo_reply_text(const ChatRequest& request);

}  // namespace korvelt::ai
