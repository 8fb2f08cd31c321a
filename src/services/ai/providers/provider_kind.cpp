/*
 * Answers questions about the chat back ends from one constant table. A lookup by kind indexes the
 * table directly through facts, while a lookup by identifier scans it for an exact match.
 * builtin_models chains the two, so an unknown identifier ends as an empty list instead of an
 * error.
 */
#include "services/ai/providers/provider_kind.h"

#include <array>

namespace korvelt::ai {

namespace {

struct KindFacts {
  ProviderKind kind;
  std::string_view id;
  std::string_view label;
  std::string_view default_model;
  std::vector<std::string_view> models;
};

// Rows must stand in the order of the enum's numbers, because facts uses the number as the index:
// kGemini is 4 and reads the fifth row. A row moved without its enumerator would give one back end
// the data of another. Each default model is also listed in its own row's models.
const std::array<KindFacts, 6> kFacts{{
    {ProviderKind::kOpenAi, "openai", "OpenAI", "gpt-4o-mini", {"gpt-4o-mini", "gpt-4o", "gpt-4-turbo", "o4-mini"}},
    {ProviderKind::kAnthropic, "anthropic", "Anthropic", "claude-3-5-haiku-latest",
     {"claude-3-5-haiku-latest", "claude-3-5-sonnet-latest"}},
    {ProviderKind::kOpenRouter, "openrouter", "OpenRouter", "openai/gpt-4o-mini",
     {"openai/gpt-4o-mini", "anthropic/claude-3-5-haiku", "google/gemini-2.0-flash-exp:free"}},
    {ProviderKind::kOpenAiCompatible, "openai_compatible", "OpenAI-compatible", "local", {"local"}},
    {ProviderKind::kGemini, "gemini", "Google Gemini", "gemini-2.0-flash",
     {"gemini-2.0-flash", "gemini-1.5-pro", "gemini-1.5-flash"}},
    {ProviderKind::kEcho, "echo", "Echo (offline test)", "echo", {"echo"}},
}};

const KindFacts& facts(ProviderKind kind) { return kFacts[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view provider_id(ProviderKind kind) { return facts(kind).id; }
std::string_view provider_label(ProviderKind kind) { return facts(kind).label; }
std::string_view provider_default_model(ProviderKind kind) { return facts(kind).default_model; }

std::vector<std::string> provider_models(ProviderKind kind) {
  const auto& models = facts(kind).models;
  // The iterator-pair constructor is needed because a string_view does not convert to std::string
  // implicitly.
  return {models.begin(), models.end()};
}

std::optional<ProviderKind> provider_kind_from_id(std::string_view id) {
  for (const auto& entry : kFacts) {
    if (entry.id == id) return entry.kind;
  }
  return std::nullopt;
}

std::vector<std::string> builtin_models(std::string_view provider_id) {
  const auto kind = provider_kind_from_id(provider_id);
  return kind ? provider_models(*kind) : std::vector<std::string>{};
}

}  // namespace korvelt::ai
