#pragma once
// The interface of the six chat back ends. A provider object is made per request by
// resolve_provider, shared by reference counting for the call and never changed, so it
// may be used from any thread. complete() blocks its worker for the HTTP exchange.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "services/ai/providers/provider_kind.h"

namespace korvelt::ai {

struct ProviderReply {
  std::string text;
  // The model id that was sent.
  std::string model;
};

class AiProvider {
 public:
  virtual ~AiProvider() = default;

  virtual ProviderKind kind() const = 0;
  std::string_view label() const { return provider_label(kind()); }
  // A constant of the kind, not the model the object was made with.
  std::string_view default_model() const { return provider_default_model(kind()); }
  std::vector<std::string> models() const { return provider_models(kind()); }

  // VALIDATION when the provider cannot be used (no key, no base URL).
  virtual Result<void> check_ready() const = 0;
  // `request` as the chat run prepared it: the assembled prompt in user_message, the
  // resolved model in model.
  virtual Result<ProviderReply> complete(const ChatRequest& request) const = 0;
};

}  // namespace korvelt::ai
