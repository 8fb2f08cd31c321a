/*
 * Decides by provider kind first and reads the configured base URL only for the self-hosted kind:
 * echo passes, every other kind is refused by name.
 */
#include "services/ai/providers/local_only.h"

#include "services/http/http_url.h"

namespace korvelt::ai {

Result<void> check_local_only(ProviderKind kind, const ProviderConfig& config) {
  if (kind == ProviderKind::kEcho) return {};
  if (kind != ProviderKind::kOpenAiCompatible) {
    return fail(AppError::validation("Local-only mode is on, so " + std::string(provider_label(kind)) +
                                     " is not contacted. Choose the offline echo provider or a self-hosted server "
                                     "on this computer or a private network address."));
  }
  const auto parts = http::parse_http_url(config.openai_compatible_base_url);
  // A base URL that does not parse gets the same refusal as a host that is not private, so doubt
  // ends in no contact.
  if (parts && http::is_private_host(parts->host)) return {};
  return fail(AppError::validation(
      "Local-only mode is on, so the self-hosted server is not contacted: its base URL must name this computer "
      "or a private network address (for example http://127.0.0.1:11434/v1 or http://192.168.1.20:8000/v1)."));
}

}  // namespace korvelt::ai
