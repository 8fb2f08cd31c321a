#pragma once
// The mcp_ commands through the dispatcher on a real database file, with an in-memory
// keyring, short session limits, provider bases on a scripted server when asked, and raw
// SQL to arrange and inspect server rows.

#include <chrono>
#include <memory>
#include <optional>

#include "services/ai/providers/provider_services.h"
#include "services/keyring/keyring_secret_store.h"
#include "services/lifecycle.h"
#include "services/mcp/mcp_bridge.h"
#include "services/mcp/mcp_limits.h"
#include "tests/support/memory_credential_backend.h"
#include "tests/unit/inventory_test_fixture.h"

namespace korvelt::testing_support {

inline McpLimits short_mcp_limits() {
  McpLimits limits;
  limits.line_timeout = std::chrono::seconds(20);
  limits.request_timeout = std::chrono::seconds(30);
  limits.http_timeout = std::chrono::seconds(10);
  limits.close_wait = std::chrono::seconds(2);
  limits.max_message_bytes = 64 * 1024;
  return limits;
}

class McpTest : public InventoryTest {
 protected:
  // With `providers`, every provider API base points there.
  explicit McpTest(McpLimits limits = short_mcp_limits(), std::optional<ai::ProviderEndpoints> providers = {},
                   unsigned worker_threads = 8)
      : InventoryTest(false, worker_threads) {
    core.app().registry().put<SecretStore>(secrets);
    if (providers) core.app().registry().put(std::make_shared<ai::ProviderEndpoints>(std::move(*providers)));
    core.app().registry().put(std::make_shared<McpLimits>(limits));
    if (auto setup = setup_app(core.app()); !setup) ADD_FAILURE() << setup.error().message;
  }

  const McpBridge& bridge() { return *core.app().registry().find<McpBridge>(); }

  std::shared_ptr<MemoryCredentialBackend> backend = std::make_shared<MemoryCredentialBackend>();
  std::shared_ptr<KeyringSecretStore> secrets = std::make_shared<KeyringSecretStore>("Korvelt", backend);
};

}  // namespace korvelt::testing_support
