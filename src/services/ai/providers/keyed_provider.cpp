#include "services/ai/providers/keyed_provider.h"

namespace korvelt::ai {

Result<void> KeyedProvider::require_stored_key(std::string_view missing) const {
  if (!read_provider_key(*services_, provider_id(kind()))) return fail(AppError::validation(std::string(missing)));
  return {};
}

Result<ProviderKey> KeyedProvider::key_or(std::string_view missing) const {
  auto key = read_provider_key(*services_, provider_id(kind()));
  if (!key) return fail(AppError::validation(std::string(missing)));
  return std::move(*key);
}

}  // namespace korvelt::ai
