#pragma once
// What the assistant's settings page is told about the providers: the assistant's state
// with the six providers and which of them have a saved key (never the key itself), and
// the outcome of a provider's connection test. Plain data.

#include <optional>
#include <string>
#include <vector>

#include "records/ai_run_records.h"

namespace korvelt {

struct AiStatus {
  bool enabled = false;
  bool local_only = false;
  std::vector<AiProviderInfo> providers;
  std::vector<std::string> providers_with_keys;
};

struct ProviderModelsResult {
  bool ok = false;
  std::vector<std::string> models;
  std::optional<std::string> default_model;
};

}  // namespace korvelt
