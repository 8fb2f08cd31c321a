#pragma once
// Provider services for tests: an in-memory secret store, every API base on a scripted
// loopback server, short limits, and retry pauses recorded instead of waited.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "services/ai/providers/provider_services.h"
#include "services/keyring/keyring_secret_store.h"
#include "services/keyring/provider_secrets.h"
#include "tests/support/memory_credential_backend.h"
#include "tests/support/scripted_http_server.h"

namespace korvelt::testing_support {

struct ProviderTestServices {
  std::shared_ptr<MemoryCredentialBackend> backend = std::make_shared<MemoryCredentialBackend>();
  std::shared_ptr<KeyringSecretStore> store = std::make_shared<KeyringSecretStore>("Korvelt", backend);
  std::shared_ptr<std::vector<std::chrono::milliseconds>> pauses =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  // The most bytes of one answer; the program's own limit when not set.
  std::optional<std::uint64_t> answer_cap;

  // Every base points at `server`; the paths stay those of the real services.
  std::shared_ptr<const ai::ProviderServices> pointing_at(const ScriptedHttpServer& server,
                                                          std::chrono::milliseconds whole = std::chrono::seconds(5)) {
    auto services = std::make_shared<ai::ProviderServices>();
    services->secrets = store;
    services->endpoints = {server.url(), server.url(), server.url("/api/v1"), server.url("/v1beta/models")};
    services->limits = {std::chrono::seconds(2), whole};
    if (answer_cap) services->limits.max_answer_bytes = *answer_cap;
    auto recorded = pauses;
    services->sleep = [recorded](std::chrono::milliseconds wait) { recorded->push_back(wait); };
    return services;
  }

  void store_key(const std::string& provider, const std::string& key) {
    if (!set_ai_provider_key(*store, provider, key)) throw std::runtime_error("key not stored");
  }
};

}  // namespace korvelt::testing_support
