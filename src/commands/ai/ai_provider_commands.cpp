/*
 * Saves and clears the API keys of the assistant's providers, reports the assistant's state, and
 * lists or tests a provider's models. A handler reads what it needs step by step and returns at
 * the first failure, so the order of the reads decides which refusal the page sees. The key
 * commands work on the secret store alone, while the status and catalogue commands also need the
 * orchestrator passed as `state`. The provider id goes through one trimming check, so the services
 * receive the same form of it whichever command was called.
 */
#include "app/app.h"
#include "app/dispatcher.h"
#include "base/secret_text.h"
#include "base/text.h"
#include "commands/ai/ai_settings_commands.h"
#include "commands/inventory/inventory_reply.h"
#include "records/ai_status_record_writers.h"
#include "app/argument_reader.h"
#include "services/ai/orchestrator.h"
#include "services/ai/provider_status.h"
#include "services/ai/providers/model_choice.h"
#include "services/ai/store/ai_settings_store.h"
#include "services/keyring/provider_secrets.h"

namespace korvelt {

namespace {

using inventory::reply;

// The trimmed provider id; checked before anything else is looked up.
std::expected<std::string, Rejection> required_provider(std::string_view provider) {
  std::string trimmed = trim_text(provider);
  // An id of spaces alone trims to nothing and is refused here, just like an empty one.
  if (trimmed.empty()) return std::unexpected(reject(AppError::validation("Provider is required.")));
  return trimmed;
}

std::expected<std::string, Rejection> read_provider_id(const CommandContext& ctx) {
  auto provider = read_argument<std::string>(ctx, "provider");
  if (!provider) return std::unexpected(provider.error());
  return required_provider(*provider);
}

// The id is checked before the secret store is looked up, so a blank provider is reported as such
// even when no store can be found. The key itself is passed on unchanged, neither trimmed nor
// checked for being empty.
CommandOutcome store_provider_key(const CommandContext& ctx, std::string_view provider, std::string_view api_key) {
  auto trimmed = required_provider(provider);
  if (!trimmed) return std::unexpected(trimmed.error());
  auto secrets = read_secret_store(ctx);
  if (!secrets) return std::unexpected(secrets.error());
  return reply(set_ai_provider_key(**secrets, *trimmed, api_key));
}

// Both arguments are read first: a missing key is the bridge's refusal, whatever the provider.
CommandOutcome ai_provider_set_key(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::string>(ctx, "provider", "apiKey");
  if (!args) return std::unexpected(args.error());
  auto& [provider, api_key] = *args;
  auto outcome = store_provider_key(ctx, provider, api_key);
  // `api_key` is a reference into `args`, so this wipes the string that was read, not a copy. The
  // outcome is held first so that the wipe also runs when the provider was blank or the store
  // refused the key; returning the call directly would skip it.
  wipe_secret(api_key);
  return outcome;
}

CommandOutcome ai_provider_clear_key(const CommandContext& ctx) {
  auto provider = read_provider_id(ctx);
  if (!provider) return std::unexpected(provider.error());
  auto secrets = read_secret_store(ctx);
  if (!secrets) return std::unexpected(secrets.error());
  return reply(clear_ai_provider_key(**secrets, *provider));
}

// Keeps the order of the provider list. Providers that work without a key are left out, so the
// keychain is not probed for them.
std::vector<std::string> providers_needing_keys(const std::vector<AiProviderInfo>& providers) {
  std::vector<std::string> ids;
  for (const auto& provider : providers) {
    if (provider.needs_api_key) ids.push_back(provider.id);
  }
  return ids;
}

CommandOutcome ai_status(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto settings = ai::load_ai_settings((*orchestrator)->pool());
  if (!settings) return std::unexpected(reject(settings.error()));
  // The provider configuration comes from the orchestrator's snapshot, the chosen models from the
  // settings just loaded. The last member starts empty because the probe below needs the finished
  // provider list.
  AiStatus status{settings->enabled, settings->local_only,
                  ai::list_provider_infos((*orchestrator)->provider_snapshot().config,
                                          settings->config.provider_models),
                  {}};
  // A secret store that cannot be read refuses the whole status; there is no partial answer with
  // the keys left out.
  auto secrets = read_secret_store(ctx);
  if (!secrets) return std::unexpected(secrets.error());
  // The registry may hold other limits for the probe; when it holds none, the default member value
  // of AiStatusLimits applies.
  const auto limits = ctx.app.registry().find<ai::AiStatusLimits>();
  status.providers_with_keys =
      ai::probe_saved_provider_keys(ctx.app, *secrets, providers_needing_keys(status.providers),
                                    limits ? limits->keychain_probe : ai::AiStatusLimits{}.keychain_probe);
  return json_reply_body(status);
}

// What the catalogue commands take, read in the order their failures are reported.
struct CatalogueCall {
  std::shared_ptr<ai::AiOrchestrator> orchestrator;
  std::string provider;
  std::shared_ptr<SecretStore> secrets;
};

// With several things wrong at once, the missing orchestrator is reported before a blank provider,
// and that before a missing secret store. The call is returned only when all three are present, so
// callers can dereference its pointers without a further test.
std::expected<CatalogueCall, Rejection> read_catalogue_call(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto provider = read_provider_id(ctx);
  if (!provider) return std::unexpected(provider.error());
  auto secrets = read_secret_store(ctx);
  if (!secrets) return std::unexpected(secrets.error());
  return CatalogueCall{std::move(*orchestrator), std::move(*provider), std::move(*secrets)};
}

CommandOutcome ai_provider_list_models(const CommandContext& ctx) {
  auto call = read_catalogue_call(ctx);
  if (!call) return std::unexpected(call.error());
  return reply(ai::list_and_remember_provider_models(*call->orchestrator, call->secrets, call->provider));
}

CommandOutcome ai_provider_test(const CommandContext& ctx) {
  auto call = read_catalogue_call(ctx);
  if (!call) return std::unexpected(call.error());
  return reply(ai::test_provider(*call->orchestrator, call->secrets, call->provider));
}

}  // namespace

void register_ai_provider_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_provider_set_key", CommandMode::kAsynchronous, ai_provider_set_key});
  dispatcher.add({"ai_provider_clear_key", CommandMode::kAsynchronous, ai_provider_clear_key});
  dispatcher.add({"ai_status", CommandMode::kAsynchronous, ai_status});
  // Each waits on a provider's catalogue for up to a minute.
  dispatcher.add({"ai_provider_list_models", CommandMode::kBlocking, ai_provider_list_models, fixed_lane(CommandLane::of_peer("providers", "providers"))});
  // Names the same lane as the model list, so both kinds of catalogue wait are grouped together.
  dispatcher.add({"ai_provider_test", CommandMode::kBlocking, ai_provider_test, fixed_lane(CommandLane::of_peer("providers", "providers"))});
}

}  // namespace korvelt
