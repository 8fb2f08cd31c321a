/*
 * Finds the API key for a provider: a key held by the object wins, and the store is read only
 * without one, under the identifier of the subclass's kind().
 */
#include "services/ai/providers/keyed_provider.h"

namespace korvelt::ai {

HeldKey read_held_key(const ProviderServices& services, std::string_view provider_id) {
  auto key = read_provider_key(services, provider_id);
  // Null stands for no key; key_or turns it into the caller's message.
  if (!key) return nullptr;
  return std::make_shared<const ProviderKey>(std::move(*key));
}

Result<void> KeyedProvider::require_stored_key(std::string_view missing) const {
  if (auto key = key_or(missing); !key) return fail(key.error());
  return {};
}

Result<HeldKey> KeyedProvider::key_or(std::string_view missing) const {
  if (key_) return key_;
  auto key = read_held_key(*services_, provider_id(kind()));
  if (!key) return fail(AppError::validation(std::string(missing)));
  return key;
}

}  // namespace korvelt::ai
