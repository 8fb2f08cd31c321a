/*
 * Answers the settings page's questions about providers from the orchestrator's configuration, the
 * stored AI settings and the key store the caller hands in. Listing and testing both end in
 * fetch_and_remember, which applies the local-only rule before the request and stores the models
 * only after a successful fetch; testing first resolves the provider and checks that it is ready.
 * The key probe goes another way: a task on the blocking pool fills a promise while the caller
 * waits on its future for a limited time.
 */
#include "services/ai/provider_status.h"

#include <exception>
#include <future>
#include <utility>

#include "app/app.h"
#include "base/logger.h"
#include "base/secret_text.h"
#include "services/ai/model_catalog.h"
#include "services/ai/orchestrator.h"
#include "services/ai/providers/local_only.h"
#include "services/ai/providers/model_choice.h"
#include "services/ai/providers/provider_registry.h"
#include "services/ai/store/ai_settings_store.h"
#include "services/keyring/provider_secrets.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kLogTarget = "korvelt_terminal_lib::services::ai::status";

std::vector<std::string> ids_with_saved_keys(const SecretStore& store, const std::vector<std::string>& provider_ids) {
  std::vector<std::string> found;
  for (const auto& id : provider_ids) {
    auto key = get_ai_provider_key(store, id);
    // An id that yields no key is left out, and the remaining ids are still tried.
    if (!key) continue;
    // Only the presence of the key matters here, so its text is wiped before the copy goes out of
    // scope.
    wipe_secret(key);
    found.push_back(id);
  }
  return found;
}

// The orchestrator's services, reading keys from the store the command found.
std::shared_ptr<const ProviderServices> services_with(const AiOrchestrator& orchestrator,
                                                      std::shared_ptr<const SecretStore> store) {
  // The services are copied so that replacing the key store affects this one command and leaves
  // the orchestrator's own object as it was.
  auto services = std::make_shared<ProviderServices>(*orchestrator.provider_services());
  services->secrets = std::move(store);
  return services;
}

Result<std::vector<std::string>> fetch_and_remember(const AiOrchestrator& orchestrator,
                                                    const ProviderServices& services, std::string_view provider_id,
                                                    std::string_view compatible_base_url) {
  // A catalogue fetch is a request too: local-only mode keeps it off the cloud providers.
  auto settings = load_ai_settings(orchestrator.pool());
  // Without the settings the local-only flag is unknown, so nothing is fetched.
  if (!settings) return fail(std::move(settings.error()));
  if (const auto kind = provider_kind_from_id(provider_id); settings->local_only && kind) {
    // Only the compatible base URL is filled in for the check; the other fields keep their
    // defaults.
    ProviderConfig config;
    config.openai_compatible_base_url = std::string(compatible_base_url);
    if (auto local = check_local_only(*kind, config); !local) return fail(std::move(local.error()));
  }
  auto models = list_provider_models(provider_id, services, compatible_base_url);
  if (!models) return models;
  // A list that was fetched but could not be stored counts as a failure, so a success means the
  // models are also remembered.
  if (auto stored = store_provider_models(orchestrator.pool(), provider_id, *models); !stored) {
    return fail(std::move(stored.error()));
  }
  return models;
}

}  // namespace

std::vector<std::string> probe_saved_provider_keys(App& app, std::shared_ptr<const SecretStore> store,
                                                   std::vector<std::string> provider_ids,
                                                   std::chrono::milliseconds limit) {
  // Shared with the task because the caller may give up first: the promise then lives until the
  // late probe has written its result.
  auto outcome = std::make_shared<std::promise<std::vector<std::string>>>();
  auto found = outcome->get_future();
  app.post_blocking([outcome, store = std::move(store), ids = std::move(provider_ids)] {
    try {
      outcome->set_value(ids_with_saved_keys(*store, ids));
    } catch (...) {
      // Carries the exception over to the waiting caller, where get() throws it again.
      outcome->set_exception(std::current_exception());
    }
  });
  // Returning early does not wait for the task, since a future obtained from a promise, unlike one
  // from std::async, does not block when destroyed.
  if (found.wait_for(limit) != std::future_status::ready) {
    log::warn(kLogTarget, "AI keychain probe timed out; showing settings without saved keys");
    return {};
  }
  try {
    return found.get();
  } catch (const std::exception& error) {
    // A probe that never ran (the pool stopped) ends here too, as a broken promise.
    log::warn(kLogTarget, "AI keychain probe failed", {{"error", error.what()}});
    return {};
  }
}

Result<std::vector<std::string>> list_and_remember_provider_models(const AiOrchestrator& orchestrator,
                                                                   std::shared_ptr<const SecretStore> store,
                                                                   std::string_view provider_id) {
  const std::string base_url = orchestrator.provider_snapshot().config.openai_compatible_base_url;
  const auto services = services_with(orchestrator, std::move(store));
  return fetch_and_remember(orchestrator, *services, provider_id, base_url);
}

Result<ProviderModelsResult> test_provider(const AiOrchestrator& orchestrator, std::shared_ptr<const SecretStore> store,
                                           std::string_view provider_id) {
  ChatRequest request;
  request.provider = std::string(provider_id);
  auto settings = load_ai_settings(orchestrator.pool());
  // Unreadable settings do not end the test here; resolution goes on without overrides.
  // fetch_and_remember loads the settings again and fails if they still cannot be read.
  const ModelOverrides overrides = settings ? settings->config.provider_models : ModelOverrides{};
  // One copy serves resolution and the catalogue; the check reads the keychain, so no
  // lock is held across it.
  const ProviderConfig config = orchestrator.provider_snapshot().config;
  const auto services = services_with(orchestrator, std::move(store));
  auto provider = resolve_provider(config, services, request, std::nullopt, overrides);
  if (!provider) return fail(std::move(provider.error()));
  // Checked before the catalogue fetch, so a missing key or base URL is reported as such and not
  // as a failed request.
  if (auto ready = (*provider)->check_ready(); !ready) return fail(std::move(ready.error()));
  auto models = fetch_and_remember(orchestrator, *services, provider_id, config.openai_compatible_base_url);
  if (!models) return fail(std::move(models.error()));
  // Must be taken before the next line moves the list into the result.
  std::optional<std::string> suggested = preferred_model(provider_id, *models);
  return ProviderModelsResult{true, std::move(*models), std::move(suggested)};
}

}  // namespace korvelt::ai
