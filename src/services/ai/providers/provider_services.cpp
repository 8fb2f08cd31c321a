/*
 * Gathers what provider calls share and guards how API keys are held and sent.
 * make_provider_services fills the shared settings once, reading the environment at that moment,
 * so later changes to the variables have no effect on them. Keys are not part of those settings:
 * read_provider_key fetches one from the secret store at each call. build_ai_http_client then
 * makes a client whose new_request stamps the limits on every request.
 */
#include "services/ai/providers/provider_services.h"

#include <cstdlib>
#include <thread>

#include "base/secret_text.h"
#include "services/http/curl_http_client.h"
#include "services/http/http_url.h"
#include "services/keyring/provider_secrets.h"

namespace korvelt::ai {

namespace {

void override_from_environment(std::string& value, const char* name) {
  const char* set = std::getenv(name);
  // An empty variable counts as unset, so it cannot blank out a built-in address.
  if (set != nullptr && *set != '\0') value = set;
}

}  // namespace

ProviderEndpoints provider_endpoints_from_environment() {
  ProviderEndpoints endpoints;
  override_from_environment(endpoints.openai_api_base, "KORVELT_OPENAI_API_BASE");
  override_from_environment(endpoints.anthropic_api_base, "KORVELT_ANTHROPIC_API_BASE");
  override_from_environment(endpoints.openrouter_api_base, "KORVELT_OPENROUTER_API_BASE");
  override_from_environment(endpoints.gemini_models_base, "KORVELT_GEMINI_MODELS_BASE");
  return endpoints;
}

std::shared_ptr<const ProviderServices> make_provider_services(std::shared_ptr<const SecretStore> secrets) {
  auto services = std::make_shared<ProviderServices>();
  services->secrets = std::move(secrets);
  services->endpoints = provider_endpoints_from_environment();
  return services;
}

ProviderKey::~ProviderKey() { wipe_secret(value_); }

std::optional<ProviderKey> read_provider_key(const ProviderServices& services, std::string_view provider_id) {
  if (!services.secrets) return std::nullopt;
  auto key = get_ai_provider_key(*services.secrets, provider_id);
  if (!key) return std::nullopt;
  ProviderKey held(std::move(*key));
  // Moving a short string can copy its characters and leave them behind in the source, so what
  // remains in key is wiped as well.
  wipe_secret(key);
  return held;
}

Result<void> check_key_transport(std::string_view url) {
  const auto parts = http::parse_http_url(url);
  // An address that cannot be parsed is refused with the same message as plain HTTP to another
  // computer.
  if (parts && (parts->scheme == "https" || http::is_loopback_host(parts->host))) return {};
  return fail(AppError::validation(
      "API keys are sent only over HTTPS, or over plain HTTP to this computer. Use an https:// address."));
}

void pause_before_retry(const ProviderServices& services, std::chrono::milliseconds wait) {
  // An empty function means a real wait, so services made by make_provider_services block the
  // thread here.
  if (services.sleep) {
    services.sleep(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

http::Request AiHttpClient::new_request(http::Method method, std::string url) const {
  http::Request request;
  request.method = method;
  request.url = std::move(url);
  request.user_agent = std::string(kAiUserAgent);
  request.connect_timeout = limits.connect;
  request.total_timeout = limits.whole_exchange;
  request.max_body_bytes = limits.max_answer_bytes;
  // Plain HTTP is admitted for every host and nothing is checked here, so code that adds a key
  // must call check_key_transport on the address first.
  request.allow_plain_http = true;
  request.follow_redirects = false;
  return request;
}

Result<AiHttpClient> build_ai_http_client(const ProviderServices& services) {
  auto client = http::make_curl_client(services.exits);
  if (!client) return fail(AppError::setup("Could not build HTTP client: " + client.error().message));
  // The limits are copied, so the client does not depend on the lifetime of services.
  return AiHttpClient{std::move(*client), services.limits};
}

}  // namespace korvelt::ai
