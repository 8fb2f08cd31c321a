#pragma once
// Which model a request goes to, and the provider descriptions of the settings view: the
// built-in lists, the user's overrides, the preference lists and the defaults. Pure
// functions of their inputs; they never fail.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/ai_inputs.h"
#include "records/ai_library_records.h"
#include "records/ai_run_records.h"

namespace korvelt::ai {

// Provider identifier -> the models the user wants offered instead of the built-in list.
using ModelOverrides = std::map<std::string, std::vector<std::string>>;

// Per-provider defaults held by the assistant's service object.
struct ProviderConfig {
  std::string openai_model = "gpt-4o-mini";
  std::string anthropic_model = "claude-3-5-haiku-latest";
  std::string openrouter_model = "openai/gpt-4o-mini";
  std::string openai_compatible_base_url;
  std::string openai_compatible_model = "local";
};

// The user's default provider and model, copied from the assistant settings.
struct ProviderDefaults {
  std::optional<std::string> default_provider;
  std::optional<std::string> default_model;
};

std::vector<std::string> models_for_provider(std::string_view provider_id, const ModelOverrides& overrides);
std::optional<std::string> preferred_model(std::string_view provider_id, const std::vector<std::string>& available);
std::string choose_model(std::string_view provider_id, const std::optional<std::string>& requested,
                         const ModelOverrides& overrides, std::string_view fallback);
std::string resolve_model(std::string_view provider_id, const ChatRequest& request,
                          const std::optional<ProviderDefaults>& defaults, const ModelOverrides& overrides);

// Six descriptions, in the order openai, anthropic, openrouter, openai_compatible, gemini, echo.
std::vector<AiProviderInfo> list_provider_infos(const ProviderConfig& config, const ModelOverrides& overrides);

// Before the settings are stored: no default provider drops the default model, otherwise
// the model becomes the one choose_model allows.
void normalize_default_model(AiSettings& settings);

inline std::string default_compatible_model() { return "local"; }

// What a self-hosted server is sent: `mode_model` when it is not blank, else the server's
// Model setting ("local" when blank). Its catalogue is not consulted: the server knows
// names it does not list.
std::string self_hosted_model(const ProviderConfig& config, const std::optional<std::string>& mode_model);

// The request's model when present and not blank (sent untrimmed), else `fallback`.
std::string model_to_send(const ChatRequest& request, const std::string& fallback);

}  // namespace korvelt::ai
