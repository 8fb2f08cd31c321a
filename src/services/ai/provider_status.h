#pragma once
// What the settings page learns about the providers: which of them have a saved API key
// (the keychain probe), which models a provider offers for the stored key, and whether a
// provider works at all. A fetched model list is remembered in the settings row under
// providerModels. Every function runs on the calling command worker; the probe's
// keychain reads run on the blocking pool instead, under a deadline, so a credential
// store that never answers cannot hold the caller.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_status_records.h"
#include "services/keyring/secret_store.h"

namespace korvelt {
class App;
}  // namespace korvelt

namespace korvelt::ai {

class AiOrchestrator;

// Time limits of the status command; tests register shorter ones before start-up.
struct AiStatusLimits {
  std::chrono::milliseconds keychain_probe{std::chrono::seconds(8)};
};

// The ids among `provider_ids` whose key is saved and reads as UTF-8 text, in the given
// order. A probe that fails or outlasts `limit` gives an empty list and one WARN line; an
// abandoned probe runs to its end on the blocking pool and its result is dropped.
std::vector<std::string> probe_saved_provider_keys(App& app, std::shared_ptr<const SecretStore> store,
                                                   std::vector<std::string> provider_ids,
                                                   std::chrono::milliseconds limit);

// `provider_id` trimmed by the caller. The provider's catalogue, remembered on success.
Result<std::vector<std::string>> list_and_remember_provider_models(const AiOrchestrator& orchestrator,
                                                                   std::shared_ptr<const SecretStore> store,
                                                                   std::string_view provider_id);

// Resolves the provider as a chat without a request would, runs its readiness check, then
// fetches and remembers the catalogue and suggests a default model.
Result<ProviderModelsResult> test_provider(const AiOrchestrator& orchestrator, std::shared_ptr<const SecretStore> store,
                                           std::string_view provider_id);

}  // namespace korvelt::ai
