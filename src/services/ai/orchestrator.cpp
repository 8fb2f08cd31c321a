/*
 * Keeps the provider configuration and defaults that chat runs read, and holds two helpers for
 * conversations and their timeline. apply_ai_settings writes the two locked values, and
 * provider_snapshot hands out copies, so a run works on its own values while settings change.
 */
#include "services/ai/orchestrator.h"

#include "base/text.h"
#include "base/utf8.h"
#include "services/ai/plan.h"
#include "services/ai/store/timeline_store.h"

namespace korvelt::ai {

namespace {

constexpr std::size_t kTitleCharacters = 64;

}  // namespace

void AiOrchestrator::apply_ai_settings(const AiSettings& settings) {
  {
    // This scope releases the configuration lock before the defaults lock is taken, so a writer
    // holds one lock at a time.
    std::lock_guard lock(config_lock_);
    config_.openai_compatible_base_url = settings.config.openai_compatible_base_url;
    const std::string model = trim_text(settings.config.openai_compatible_model);
    config_.openai_compatible_model = model.empty() ? default_compatible_model() : model;
  }
  std::lock_guard lock(defaults_lock_);
  defaults_.default_provider = settings.default_provider;
  defaults_.default_model = settings.default_model;
}

ProviderSnapshot AiOrchestrator::provider_snapshot() const {
  // Both locks stay held until the returned copies are built.
  std::lock_guard config(config_lock_);
  std::lock_guard defaults(defaults_lock_);
  return {config_, defaults_};
}

std::shared_ptr<AiOrchestrator> new_ai_orchestrator(OrchestratorParts parts) {
  return std::make_shared<AiOrchestrator>(std::move(parts));
}

std::string conversation_title_from_message(std::string_view message) {
  const std::string trimmed = trim_text(message);
  if (trimmed.empty()) return "New conversation";
  const std::string_view line = first_line(trimmed);
  // The cut is a byte offset on a character boundary. When it equals the line's size nothing was
  // dropped and no ellipsis is added; a line of 70 characters keeps 64 and gains one.
  const std::size_t cut = utf8_prefix_bytes(line, kTitleCharacters);
  if (cut == line.size()) return std::string(line);
  return std::string(line.substr(0, cut)) + "\u2026";
}

Result<void> record_plan_command_executed(const db::DbPool& pool, std::string_view session_id,
                                          std::string_view plan_id, std::string_view command,
                                          const std::optional<std::string>& host_label) {
  TimelineRecordInput input;
  input.session_id = std::string(session_id);
  input.event_type = "command_executed";
  input.title = "Approved command executed";
  // The plan id travels inside the detail text; the command and host label have fields of their
  // own.
  input.detail = "plan_id=" + std::string(plan_id);
  input.command = std::string(command);
  input.host_label = host_label;
  auto stored = insert_timeline_event(pool, input);
  if (!stored) return fail(std::move(stored.error()));
  return {};
}

}  // namespace korvelt::ai
