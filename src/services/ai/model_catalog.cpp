/*
 * Asks a provider's model-list endpoint which models the user's key may use and returns their ids.
 * list_provider_models picks the route by provider id and reads the stored key; the fetchers then
 * follow one path: build the client, check and build the request, add the key headers, let
 * fetch_ids run the exchange and parse the reply, then filter, sort and reject an empty list. Each
 * step's error ends the path and goes back to the caller. No state is kept between calls.
 */
#include "services/ai/model_catalog.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "records/provider_document_json.h"
#include "services/ai/providers/anthropic_provider.h"
#include "services/ai/providers/chat_exchange.h"
#include "services/ai/providers/http_error.h"

namespace korvelt::ai {

namespace {

// The wording fetch_ids puts into errors. request_failed and parse_failed are prefixes that end in
// a colon and a space, while returned names the endpoint whose status is reported.
struct CatalogTexts {
  std::string_view request_failed;
  std::string_view returned;
  std::string_view parse_failed;
};

// std::unique drops only equal neighbours, so the sort has to come first: b, a, b becomes a, b, b
// and then a, b.
std::vector<std::string> sorted_unique(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// `compatible_base`: the base URL of a server that speaks the OpenAI API, for the hint a
// refusal of it may take.
template <typename Models>
Result<std::vector<std::string>> fetch_ids(const AiHttpClient& client, const http::Request& request,
                                           const CatalogTexts& texts,
                                           std::optional<std::string_view> compatible_base = std::nullopt) {
  // Three separate failures follow in order: the exchange itself, an answer with an error status,
  // and a body that does not parse. The status is tested before parsing, so an error body is never
  // read as a model list.
  auto answer = exchange(client, request, texts.request_failed);
  if (!answer) return fail(answer.error());
  if (!answer->succeeded()) {
    return fail(compatible_base
                    ? compatible_status_failure(texts.returned, answer->status, answer->error_body(), *compatible_base)
                    : status_failure(texts.returned, answer->status, answer->error_body()));
  }
  auto models = read_reply<Models>(*answer, texts.parse_failed);
  if (!models) return fail(models.error());
  std::vector<std::string> ids;
  // The loop takes entries by non-const reference so that the ids can be moved out; the parsed
  // reply is dropped right after.
  for (auto& entry : models->data) ids.push_back(std::move(entry.id));
  return ids;
}

// Builds the GET request, but with a key it first checks that the URL may carry one. Callers add
// the key header only after this succeeds, so a refused URL never gets a request with the key on
// it. A null key skips the check.
Result<http::Request> catalog_request(const AiHttpClient& client, std::string url, const ProviderKey* key) {
  if (key) {
    if (auto checked = check_key_transport(url); !checked) return fail(checked.error());
  }
  return client.new_request(http::Method::kGet, std::move(url));
}

}  // namespace

// Decides by name alone, ignoring case. The excluded words are tested before the accepted
// prefixes, because many special-purpose models share them: gpt-4o-realtime-preview starts with
// gpt- but is refused for "realtime", while gpt-4o passes.
bool is_chat_model(std::string_view model_id) {
  const std::string id = ascii_lower(model_id);
  for (const std::string_view word :
       {"embed", "whisper", "tts", "dall-e", "moderation", "realtime", "transcribe", "audio", "search", "instruct"}) {
    if (id.find(word) != std::string::npos) return false;
  }
  if (id.starts_with("gpt-")) return true;
  if (id.size() < 2) return false;
  // Only these three o-series prefixes count, so o1-mini passes and an id starting with another
  // digit falls through to the chatgpt test.
  if (id.starts_with("o1") || id.starts_with("o3") || id.starts_with("o4")) return true;
  return id.starts_with("chatgpt");
}

Result<std::vector<std::string>> fetch_openai_models(const ProviderServices& services, const ProviderKey& key) {
  auto client = build_ai_http_client(services);
  if (!client) return fail(client.error());
  // The configured base carries no version path, so /v1 is added here. Trailing slashes go first,
  // otherwise a base ending in one would give a double slash.
  auto request = catalog_request(*client, without_trailing_slashes(services.endpoints.openai_api_base) + "/v1/models", &key);
  if (!request) return fail(request.error());
  add_bearer_key(*request, key);
  auto ids = fetch_ids<OpenAiModelsResponse>(
      *client, *request, {"OpenAI models request failed: ", "OpenAI models", "OpenAI models parse failed: "});
  if (!ids) return ids;
  // Filtering before the emptiness test means a key that sees only embedding or audio models gets
  // the setup error too.
  std::erase_if(*ids, [](const std::string& id) { return !is_chat_model(id); });
  auto models = sorted_unique(std::move(*ids));
  // An empty list is an error, so a successful result holds at least one model.
  if (models.empty()) return fail(AppError::setup("OpenAI returned no chat models for this key."));
  return models;
}

Result<std::vector<std::string>> fetch_anthropic_models(const ProviderServices& services, const ProviderKey& key) {
  auto client = build_ai_http_client(services);
  if (!client) return fail(client.error());
  auto request =
      catalog_request(*client, without_trailing_slashes(services.endpoints.anthropic_api_base) + "/v1/models", &key);
  if (!request) return fail(request.error());
  add_key_header(*request, "x-api-key", key.value());
  // Anthropic's API expects this version header on each request, next to the key in x-api-key
  // instead of a bearer token.
  request->headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});
  auto ids = fetch_ids<AnthropicModelsResponse>(
      *client, *request, {"Anthropic models request failed: ", "Anthropic models", "Anthropic models parse failed: "});
  if (!ids) return ids;
  // Unlike is_chat_model, this prefix test is case-sensitive.
  std::erase_if(*ids, [](const std::string& id) { return !id.starts_with("claude"); });
  auto models = sorted_unique(std::move(*ids));
  if (models.empty()) return fail(AppError::setup("Anthropic returned no Claude models for this key."));
  return models;
}

// Serves the user's own server as well as OpenRouter. The key may be null, in which case the
// request goes out without an authorization header.
Result<std::vector<std::string>> fetch_openai_compatible_models(const ProviderServices& services,
                                                                std::string_view base_url, const ProviderKey* key) {
  const std::string base = without_trailing_slashes(trim_text(base_url));
  if (base.empty()) return fail(AppError::validation("Base URL is empty."));
  // A blank key counts as none, which also skips the transport check in catalog_request. This must
  // run before the request is built.
  if (key && trim_text(key->value()).empty()) key = nullptr;
  auto client = build_ai_http_client(services);
  if (!client) return fail(client.error());
  // Only /models is appended, so the base URL has to include a version path such as /v1 when the
  // server uses one.
  auto request = catalog_request(*client, base + "/models", key);
  if (!request) return fail(request.error());
  if (key) add_bearer_key(*request, *key);
  // Passing the base selects the failure text that can carry the hint; the OpenAI and Anthropic
  // fetchers leave it out.
  auto ids = fetch_ids<OpenAiModelsResponse>(
      *client, *request, {"Models request failed: ", "Models endpoint", "Models response parse failed: "}, base);
  if (!ids) return ids;
  // No name filter here: such a server may offer models under any id.
  auto models = sorted_unique(std::move(*ids));
  if (models.empty()) return fail(AppError::setup("Models endpoint returned an empty list."));
  return models;
}

Result<std::vector<std::string>> list_provider_models(std::string_view provider_id, const ProviderServices& services,
                                                      std::string_view compatible_base_url) {
  if (provider_id == "echo") return std::vector<std::string>{"echo"};
  if (provider_id == "openai_compatible") {
    // The key is optional for this provider, so a failed read is not an error. The pointer refers
    // to the local key, which lives until the fetch returns.
    const auto key = read_provider_key(services, provider_id);
    return fetch_openai_compatible_models(services, compatible_base_url, key ? &*key : nullptr);
  }
  const struct {
    std::string_view id;
    std::string_view missing;
  } keyed[] = {{"openai", "Add an OpenAI API key in AI Settings."},
               {"anthropic", "Add an Anthropic API key in AI Settings."},
               {"openrouter", "Add an OpenRouter API key in AI Settings."}};
  // The table both recognises the providers that need a key and holds the sentence shown when it
  // is absent. A matching entry always returns from inside the loop, so the last line is reached
  // only by unknown ids.
  for (const auto& entry : keyed) {
    if (provider_id != entry.id) continue;
    const auto key = read_provider_key(services, provider_id);
    if (!key) return fail(AppError::validation(std::string(entry.missing)));
    if (provider_id == "openai") return fetch_openai_models(services, *key);
    if (provider_id == "anthropic") return fetch_anthropic_models(services, *key);
    // Only openrouter gets this far; it speaks the OpenAI API and differs just in its base URL.
    return fetch_openai_compatible_models(services, services.endpoints.openrouter_api_base, &*key);
  }
  return fail(AppError::validation("Unknown provider: " + std::string(provider_id)));
}

}  // namespace korvelt::ai
