#pragma once
// The common part of the providers that need a stored API key: the model the object was
// made with and the shared services its key is read through at each call. Immutable.

#include <memory>
#include <string>
#include <string_view>

#include "services/ai/providers/ai_provider.h"
#include "services/ai/providers/provider_services.h"

namespace korvelt::ai {

class KeyedProvider : public AiProvider {
 public:
  KeyedProvider(std::string model, std::shared_ptr<const ProviderServices> services)
      : model_(std::move(model)), services_(std::move(services)) {}

  const std::string& model() const { return model_; }

 protected:
  // VALIDATION `missing` unless a key is stored for the kind.
  Result<void> require_stored_key(std::string_view missing) const;
  // The key, or VALIDATION `missing`.
  Result<ProviderKey> key_or(std::string_view missing) const;

  std::string model_;
  std::shared_ptr<const ProviderServices> services_;
};

}  // namespace korvelt::ai
