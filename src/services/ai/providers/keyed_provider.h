#pragma once
// The common part of the providers that need a stored API key: the model the object was
// made with, the shared services, and the key read when the provider was resolved, so one
// chat run reads the keychain once. Immutable.

#include <memory>
#include <string>
#include <string_view>

#include "services/ai/providers/ai_provider.h"
#include "services/ai/providers/provider_services.h"

namespace korvelt::ai {

using HeldKey = std::shared_ptr<const ProviderKey>;

class KeyedProvider : public AiProvider {
 public:
  // Without `key` every call reads the key itself.
  KeyedProvider(std::string model, std::shared_ptr<const ProviderServices> services, HeldKey key = nullptr)
      : model_(std::move(model)), services_(std::move(services)), key_(std::move(key)) {}

  const std::string& model() const { return model_; }

 protected:
  // VALIDATION `missing` unless a key is held or stored for the kind.
  Result<void> require_stored_key(std::string_view missing) const;
  // The held key, else the stored one, or VALIDATION `missing`.
  Result<HeldKey> key_or(std::string_view missing) const;

  std::string model_;
  std::shared_ptr<const ProviderServices> services_;
  HeldKey key_;
};

// The key under "ai:{provider_id}", held for the calls of one provider object.
HeldKey read_held_key(const ProviderServices& services, std::string_view provider_id);

}  // namespace korvelt::ai
