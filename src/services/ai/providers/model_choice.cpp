/*
 * Picks a model name by narrowing: the user's override list, or else the built-in one, gives the
 * available models, a requested name is kept if it fits that list, and otherwise the preference
 * order decides. resolve_model does this for a chat request and normalize_default_model for
 * settings about to be stored. self_hosted_model and model_to_send stand apart: they test only for
 * blank names and consult no list.
 */
#include "services/ai/providers/model_choice.h"

#include <algorithm>

#include "base/text.h"
#include "services/ai/providers/provider_kind.h"

namespace korvelt::ai {

namespace {

// Order is rank: the first entry that is available wins. A provider without a list here gets its
// first available model instead.
std::vector<std::string_view> preference_list(std::string_view provider_id) {
  if (provider_id == "openai") return {"gpt-4o-mini", "gpt-4o", "gpt-4-turbo", "gpt-4", "o4-mini"};
  if (provider_id == "anthropic") {
    return {"claude-3-5-haiku-latest", "claude-3-5-sonnet-latest", "claude-3-7-sonnet-latest",
            "claude-sonnet-4-20250514", "claude-3-haiku-20240307"};
  }
  if (provider_id == "openrouter") {
    return {"openai/gpt-4o-mini", "anthropic/claude-3-5-haiku", "anthropic/claude-3.5-sonnet"};
  }
  return {};
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string first_builtin_or_echo(std::string_view provider_id) {
  auto builtin = builtin_models(provider_id);
  return builtin.empty() ? std::string("echo") : builtin.front();
}

AiProviderInfo provider_info(std::string_view id, std::string_view label, bool needs_key,
                             const ModelOverrides& overrides, std::string_view default_text) {
  AiProviderInfo info{std::string(id), std::string(label), needs_key, {}, models_for_provider(id, overrides)};
  // Filled in after construction because it is chosen from info.models; default_text counts only
  // when that list is empty.
  info.default_model = preferred_model(id, info.models).value_or(std::string(default_text));
  return info;
}

}  // namespace

std::vector<std::string> models_for_provider(std::string_view provider_id, const ModelOverrides& overrides) {
  const auto found = overrides.find(std::string(provider_id));
  // An empty override list counts as none, so it cannot hide the built-in models.
  if (found != overrides.end() && !found->second.empty()) return found->second;
  return builtin_models(provider_id);
}

std::optional<std::string> preferred_model(std::string_view provider_id, const std::vector<std::string>& available) {
  if (available.empty()) return std::nullopt;
  // Walks the preferences, not the available models: for openai with {"gpt-4", "gpt-4o"} the
  // result is "gpt-4o", though "gpt-4" is listed first.
  for (const auto preferred : preference_list(provider_id)) {
    if (contains(available, preferred)) return std::string(preferred);
  }
  return available.front();
}

std::string choose_model(std::string_view provider_id, const std::optional<std::string>& requested,
                         const ModelOverrides& overrides, std::string_view fallback) {
  const auto available = models_for_provider(provider_id, overrides);
  if (requested) {
    std::string trimmed = trim_text(*requested);
    // With no known models any non-blank name is accepted, since there is nothing to check it
    // against; otherwise a name off the list is silently replaced by the preferred one.
    if (!trimmed.empty() && (available.empty() || contains(available, trimmed))) return trimmed;
  }
  return preferred_model(provider_id, available).value_or(std::string(fallback));
}

std::string resolve_model(std::string_view provider_id, const ChatRequest& request,
                          const std::optional<ProviderDefaults>& defaults, const ModelOverrides& overrides) {
  std::optional<std::string> requested = request.model;
  // Used only when the request has no model at all; a blank one still counts as a request and ends
  // at the preferred model. The default provider is not compared here, so a model meant for
  // another provider is dropped only by choose_model's list check.
  if (!requested && defaults) requested = defaults->default_model;
  return choose_model(provider_id, requested, overrides, first_builtin_or_echo(provider_id));
}

std::vector<AiProviderInfo> list_provider_infos(const ProviderConfig& config, const ModelOverrides& overrides) {
  return {
      provider_info("openai", "OpenAI", true, overrides, "gpt-4o-mini"),
      provider_info("anthropic", "Anthropic", true, overrides, config.anthropic_model),
      provider_info("openrouter", "OpenRouter", true, overrides, config.openrouter_model),
      provider_info("openai_compatible", "OpenAI-compatible", false, overrides, config.openai_compatible_model),
      provider_info("gemini", "Google Gemini", true, overrides, "gemini-2.0-flash"),
      provider_info("echo", "Echo (offline)", false, overrides, "echo"),
  };
}

void normalize_default_model(AiSettings& settings) {
  if (!settings.default_provider) {
    settings.default_model.reset();
    return;
  }
  const std::string& provider = *settings.default_provider;
  settings.default_model =
      choose_model(provider, settings.default_model, settings.config.provider_models, first_builtin_or_echo(provider));
}

std::string self_hosted_model(const ProviderConfig& config, const std::optional<std::string>& mode_model) {
  // Trimmed on return, unlike in model_to_send: " x " is sent as "x".
  if (mode_model && !trim_text(*mode_model).empty()) return trim_text(*mode_model);
  std::string configured = trim_text(config.openai_compatible_model);
  return configured.empty() ? default_compatible_model() : configured;
}

std::string model_to_send(const ChatRequest& request, const std::string& fallback) {
  if (request.model && !trim_text(*request.model).empty()) return *request.model;
  return fallback;
}

}  // namespace korvelt::ai
