/*
 * Turns one settings input into a stored row and a matching live copy in the orchestrator. An
 * update measures the input first, then takes the writers' lock, loads the row, merges in memory
 * and saves. If fitting the default model to its provider changes that model, a second save
 * follows. The orchestrator is given the record returned by the last save, so it holds the stored
 * values and not the raw input. Start-up takes the same lock around its load and apply.
 */
#include "services/ai/settings_service.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "records/input_checks.h"
#include "services/ai/orchestrator.h"
#include "services/ai/providers/model_choice.h"
#include "services/ai/store/ai_settings_store.h"

namespace korvelt::ai {

namespace {

// Floor for a budget given in an update: 1000 is stored as 4000, while 9000 stays 9000. An update
// without a budget leaves the stored number as it is.
constexpr std::uint32_t kMinimumContextCharBudget = 4000;

// Mode names and models stay as sent; only entries without a model are dropped.
std::map<std::string, std::string> models_with_text(const std::map<std::string, std::string>& mode_models) {
  std::map<std::string, std::string> kept;
  for (const auto& [mode, model] : mode_models) {
    // Trimming serves only this test, so a model of spaces is dropped while " m1 " is kept with
    // its spaces.
    if (!trim_text(model).empty()) kept.emplace(mode, model);
  }
  return kept;
}

}  // namespace

AiSettings merge_settings_update(AiSettings current, const AiSettingsUpdate& input) {
  current.enabled = input.enabled;
  current.local_only = input.local_only;
  current.preview_context = input.preview_context;
  // Unlike the optional values further down, absence here erases the stored value, so a caller
  // that wants to keep the provider and model must send them again.
  current.default_provider = trim_optional_text(input.default_provider);
  current.default_model = trim_optional_text(input.default_model);
  if (input.redaction_mode) current.redaction_mode = *input.redaction_mode;
  AiSettingsConfig& config = current.config;
  if (input.include_host_notes) config.include_host_notes = *input.include_host_notes;
  if (input.context_char_budget) {
    config.context_char_budget = std::max(*input.context_char_budget, kMinimumContextCharBudget);
  }
  // The given map replaces the stored one whole: a mode left out loses its model, and an empty map
  // clears them all.
  if (input.mode_models) config.mode_models = models_with_text(*input.mode_models);
  if (input.openai_compatible_base_url) config.openai_compatible_base_url = trim_text(*input.openai_compatible_base_url);
  if (input.openai_compatible_model) {
    // A blank model means going back to the default one, whereas a blank base URL above is stored
    // as empty text.
    const std::string model = trim_text(*input.openai_compatible_model);
    config.openai_compatible_model = model.empty() ? default_compatible_model() : model;
  }
  return current;
}

namespace {

// Measures the texts as sent, before the merge trims them, so surrounding spaces count towards the
// limit. The mode map needs its own loop because both its keys and its models are caller text.
Result<void> check_ai_settings_sizes(const AiSettingsUpdate& input) {
  if (auto r = check_text_sizes(
          {{"Default provider", kLineTextLimit, optional_text(input.default_provider)},
           {"Default model", kLineTextLimit, optional_text(input.default_model)},
           {"Redaction mode", kLineTextLimit, optional_text(input.redaction_mode)},
           {"OpenAI-compatible base URL", kLineTextLimit, optional_text(input.openai_compatible_base_url)},
           {"OpenAI-compatible model", kLineTextLimit, optional_text(input.openai_compatible_model)}});
      !r) {
    return r;
  }
  if (!input.mode_models) return {};
  for (const auto& [mode, model] : *input.mode_models) {
    if (auto r = check_text_sizes({{"Mode", kLineTextLimit, mode}, {"Mode model", kLineTextLimit, model}}); !r) return r;
  }
  return {};
}

}  // namespace

Result<AiSettings> update_ai_settings(AiOrchestrator& orchestrator, const AiSettingsUpdate& input) {
  if (auto sizes = check_ai_settings_sizes(input); !sizes) return fail(std::move(sizes.error()));
  // Held until the function returns, the apply included. Released after the save, it would let two
  // updates reach the orchestrator in the opposite order to their writes.
  const auto writing = lock_ai_settings_writes();
  auto current = load_ai_settings(orchestrator.pool());
  if (!current) return current;
  auto saved = save_ai_settings(orchestrator.pool(), merge_settings_update(std::move(*current), input));
  if (!saved) return saved;
  // Normalizing works on a copy, so the comparison below can tell whether the model moved and a
  // second write is needed.
  AiSettings fitted = *saved;
  normalize_default_model(fitted);
  if (fitted.default_model != saved->default_model) {
    saved = save_ai_settings(orchestrator.pool(), std::move(fitted));
    if (!saved) return saved;
  }
  orchestrator.apply_ai_settings(*saved);
  return saved;
}

void load_ai_settings_at_startup(AiOrchestrator& orchestrator) {
  // Under the writers' lock, so an update running meanwhile is never undone by an older copy.
  const auto writing = lock_ai_settings_writes();
  if (auto settings = load_ai_settings(orchestrator.pool())) orchestrator.apply_ai_settings(*settings);
}

}  // namespace korvelt::ai
