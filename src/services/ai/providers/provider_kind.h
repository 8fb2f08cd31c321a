#pragma once
// The six chat back ends: their numbers, identifiers, labels and built-in model lists.
// Identifiers are compared exactly (case-sensitive, untrimmed). Constant data; pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt::ai {

enum class ProviderKind { kOpenAi = 0, kAnthropic = 1, kOpenRouter = 2, kOpenAiCompatible = 3, kGemini = 4, kEcho = 5 };

inline constexpr ProviderKind kAllProviderKinds[] = {ProviderKind::kOpenAi,           ProviderKind::kAnthropic,
                                                     ProviderKind::kOpenRouter,       ProviderKind::kOpenAiCompatible,
                                                     ProviderKind::kGemini,           ProviderKind::kEcho};

std::string_view provider_id(ProviderKind kind);
std::string_view provider_label(ProviderKind kind);
std::string_view provider_default_model(ProviderKind kind);
std::vector<std::string> provider_models(ProviderKind kind);

// Nothing for a text that is not exactly one of the six identifiers.
std::optional<ProviderKind> provider_kind_from_id(std::string_view id);

// The built-in list of an identifier; empty for any other text.
std::vector<std::string> builtin_models(std::string_view provider_id);

}  // namespace korvelt::ai
