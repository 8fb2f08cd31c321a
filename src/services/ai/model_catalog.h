#pragma once
// The model lists the providers themselves offer for the user's key, for the settings
// view: OpenAI's chat models, Anthropic's Claude models and every model of an
// OpenAI-compatible server (OpenRouter included), sorted by bytes without duplicates.
// Nothing is cached; each fetch blocks its worker for one exchange.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "services/ai/providers/provider_services.h"

namespace korvelt::ai {

Result<std::vector<std::string>> list_provider_models(std::string_view provider_id, const ProviderServices& services,
                                                      std::string_view compatible_base_url);

Result<std::vector<std::string>> fetch_openai_models(const ProviderServices& services, const ProviderKey& key);
Result<std::vector<std::string>> fetch_anthropic_models(const ProviderServices& services, const ProviderKey& key);
Result<std::vector<std::string>> fetch_openai_compatible_models(const ProviderServices& services,
                                                                std::string_view base_url, const ProviderKey* key);

bool is_chat_model(std::string_view model_id);

}  // namespace korvelt::ai
