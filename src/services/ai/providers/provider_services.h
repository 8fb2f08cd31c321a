#pragma once
// What every provider exchange needs besides the request: the secret store the keys are
// read from at each call, the API bases (settings with the public services as defaults),
// the limits of the AI HTTP client and the pause used between retries. Plain data shared
// read-only by the provider objects of a process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/exit_set.h"
#include "base/app_error.h"
#include "services/http/http_client.h"
#include "services/keyring/secret_store.h"

namespace korvelt::ai {

struct ProviderEndpoints {
  std::string openai_api_base = "https://api.openai.com";
  std::string anthropic_api_base = "https://api.anthropic.com";
  std::string openrouter_api_base = "https://openrouter.ai/api/v1";
  std::string gemini_models_base = "https://generativelanguage.googleapis.com/v1beta/models";
};

// The defaults, each replaced by its environment variable when that is set and not empty:
// KORVELT_OPENAI_API_BASE, KORVELT_ANTHROPIC_API_BASE, KORVELT_OPENROUTER_API_BASE,
// KORVELT_GEMINI_MODELS_BASE (so test runs can keep every request on this computer).
ProviderEndpoints provider_endpoints_from_environment();

struct AiHttpLimits {
  std::chrono::milliseconds connect{15000};
  // The whole exchange, a streamed body included.
  std::chrono::milliseconds whole_exchange{60000};
  // The most bytes of one answer's body, streamed or not; the transfer stops at the limit
  // and the exchange fails, so no answer beyond it is held, parsed or stored.
  std::uint64_t max_answer_bytes = 8 * 1024 * 1024;
};

inline constexpr std::string_view kAiUserAgent = "korvelt-terminal-ai/0.1";

struct ProviderServices {
  std::shared_ptr<const SecretStore> secrets;
  ProviderEndpoints endpoints;
  AiHttpLimits limits;
  // Blocks the calling worker; tests replace it to skip real waits.
  std::function<void(std::chrono::milliseconds)> sleep;
  // The program's exit set: an exchange in progress ends at the exit, and none starts.
  std::shared_ptr<const ExitSet> exits;
};

// The program's services: the bases from the environment, the standard limits and real
// pauses.
std::shared_ptr<const ProviderServices> make_provider_services(std::shared_ptr<const SecretStore> secrets);

// A stored API key; wiped from memory when dropped. Never logged.
class ProviderKey {
 public:
  explicit ProviderKey(std::string value) : value_(std::move(value)) {}
  ProviderKey(ProviderKey&& other) noexcept : value_(std::move(other.value_)) {}
  ProviderKey& operator=(ProviderKey&&) = delete;
  ProviderKey(const ProviderKey&) = delete;
  ProviderKey& operator=(const ProviderKey&) = delete;
  ~ProviderKey();

  const std::string& value() const { return value_; }

 private:
  std::string value_;
};

// The key under "ai:{provider_id}"; nothing when none can be read.
std::optional<ProviderKey> read_provider_key(const ProviderServices& services, std::string_view provider_id);

// A key travels only over HTTPS, or over plain http to this computer; VALIDATION otherwise.
Result<void> check_key_transport(std::string_view url);

void pause_before_retry(const ProviderServices& services, std::chrono::milliseconds wait);

// One exchange's client: a fresh transfer with the limits, the user agent, plain http
// admitted (check_key_transport guards the keys) and redirects never followed, so no
// header reaches another address.
struct AiHttpClient {
  std::shared_ptr<const http::Client> client;
  AiHttpLimits limits;

  http::Request new_request(http::Method method, std::string url) const;
};

// SETUP "Could not build HTTP client: {error}" when the HTTP library cannot start.
Result<AiHttpClient> build_ai_http_client(const ProviderServices& services);

}  // namespace korvelt::ai
