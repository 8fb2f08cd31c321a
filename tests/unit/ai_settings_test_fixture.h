#pragma once
// The assistant's settings and provider commands through the dispatcher on a real
// database file, with an in-memory keyring (or one the test supplies) and every provider
// API base on a scripted loopback server.

#include <chrono>
#include <memory>
#include <string>

#include "services/ai/orchestrator.h"
#include "services/ai/provider_status.h"
#include "services/keyring/keyring_secret_store.h"
#include "services/lifecycle.h"
#include "tests/support/memory_credential_backend.h"
#include "tests/support/scripted_http_server.h"
#include "tests/unit/inventory_test_fixture.h"

namespace korvelt::testing_support {

class AiSettingsTest : public InventoryTest {
 protected:
  struct Options {
    std::shared_ptr<SecretStore> secrets;  // none: the in-memory keyring
    std::chrono::milliseconds probe_limit = ai::AiStatusLimits{}.keychain_probe;
  };

  AiSettingsTest() : AiSettingsTest(Options{}) {}
  explicit AiSettingsTest(Options options) : InventoryTest(false) {
    secrets = options.secrets ? options.secrets : std::make_shared<KeyringSecretStore>("Korvelt", backend);
    core.app().registry().put<SecretStore>(secrets);
    core.app().registry().put(std::make_shared<ai::ProviderEndpoints>(
        ai::ProviderEndpoints{server.url(), server.url(), server.url("/api/v1"), server.url("/v1beta/models")}));
    core.app().registry().put(std::make_shared<ai::AiStatusLimits>(ai::AiStatusLimits{options.probe_limit}));
    if (auto setup = setup_app(core.app()); !setup) ADD_FAILURE() << setup.error().message;
  }

  ai::AiOrchestrator& orchestrator() { return *core.app().registry().find<ai::AiOrchestrator>(); }

  void store_key(const std::string& provider, const std::string& key) {
    ASSERT_TRUE(ok("ai_provider_set_key", {{"provider", provider}, {"apiKey", key}}).is_null());
  }

  // The stored configuration document, parsed.
  json stored_config() {
    auto text = pool().fetch_optional("SELECT config FROM ai_settings WHERE id = 'default'",
                                      [](db::RowReader& row) { return row.finish(row.text("config")); });
    return text && *text ? json::parse(**text) : json();
  }

  void set_stored_config(const json& config) {
    ok("ai_settings_get");
    ASSERT_TRUE(pool().execute("UPDATE ai_settings SET config = ? WHERE id = 'default'", config.dump()));
  }

  ScriptedHttpServer server;
  std::shared_ptr<MemoryCredentialBackend> backend = std::make_shared<MemoryCredentialBackend>();
  std::shared_ptr<SecretStore> secrets;
};

}  // namespace korvelt::testing_support
