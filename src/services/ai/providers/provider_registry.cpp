/*
 * Chooses the provider object for a chat request and runs the request on it. generate_reply calls
 * resolve_provider, which settles the identifier and model and builds the object, and then hands
 * that object to reply_with. Missing choices and missing keys lead to the echo provider instead of
 * an error, so a caller can get an echo answer where it asked for another back end. Nothing is
 * kept between calls: each resolution reads the key again.
 */
#include "services/ai/providers/provider_registry.h"

#include "base/text.h"
#include "services/ai/providers/anthropic_provider.h"
#include "services/ai/providers/echo_provider.h"
#include "services/ai/providers/gemini_provider.h"
#include "services/ai/providers/openai_compatible_provider.h"

namespace korvelt::ai {

namespace {

// The request's provider comes first, then the user's default, then "echo". An unknown identifier
// goes straight to "echo" without trying the default: a request for "nope" with the default
// "openai" gives "echo". The result is therefore always an identifier that provider_kind_from_id
// accepts.
std::string requested_provider_id(const ChatRequest& request, const std::optional<ProviderDefaults>& defaults) {
  std::string id = request.provider.value_or(
      defaults && defaults->default_provider ? *defaults->default_provider : std::string("echo"));
  return provider_kind_from_id(id) ? id : std::string("echo");
}

std::shared_ptr<const AiProvider> keyed_provider(ProviderKind kind, std::string model,
                                                 std::shared_ptr<const ProviderServices> services) {
  // Read once here; the object's calls use what was read.
  HeldKey key = read_held_key(*services, provider_id(kind));
  // Without a key the requested model is dropped too, since the echo provider takes none.
  if (!key) return std::make_shared<const EchoProvider>();
  switch (kind) {
    case ProviderKind::kOpenAi:
      // services can be moved from only here, after read_held_key has used it.
      return std::make_shared<const OpenAiProvider>(std::move(model), std::move(services), std::move(key));
    case ProviderKind::kAnthropic:
      return std::make_shared<const AnthropicProvider>(std::move(model), std::move(services), std::move(key));
    case ProviderKind::kOpenRouter:
      return std::make_shared<const OpenRouterProvider>(std::move(model), std::move(services), std::move(key));
    // Stands for Gemini, the one other kind that resolve_provider sends here. A new key-bearing
    // kind needs its own case, or it would be built as a GeminiProvider.
    default:
      return std::make_shared<const GeminiProvider>(std::move(model), std::move(services), std::move(key));
  }
}

}  // namespace

Result<std::shared_ptr<const AiProvider>> resolve_provider(const ProviderConfig& config,
                                                          std::shared_ptr<const ProviderServices> services,
                                                          const ChatRequest& request,
                                                          const std::optional<ProviderDefaults>& defaults,
                                                          const ModelOverrides& overrides) {
  const std::string id = requested_provider_id(request, defaults);
  std::string model = resolve_model(id, request, defaults, overrides);
  // The optional is filled for every id that requested_provider_id returns, so it is dereferenced
  // without a check.
  switch (*provider_kind_from_id(id)) {
    case ProviderKind::kEcho:
      return std::shared_ptr<const AiProvider>(std::make_shared<const EchoProvider>());
    case ProviderKind::kOpenAiCompatible:
      if (trim_text(config.openai_compatible_base_url).empty()) {
        return fail(AppError::validation("Set a base URL for the OpenAI-compatible provider."));
      }
      // Unlike keyed_provider, this branch does not turn to echo when no key is stored; whatever
      // read_held_key gives is passed on. The model comes from the configuration through
      // self_hosted_model, not from the one resolved above.
      return std::shared_ptr<const AiProvider>(std::make_shared<const OpenAiCompatibleProvider>(
          config.openai_compatible_base_url, self_hosted_model(config, std::nullopt), "openai_compatible",
          services, read_held_key(*services, "openai_compatible")));
    default:
      return keyed_provider(*provider_kind_from_id(id), std::move(model), std::move(services));
  }
}

Result<ProviderReply> reply_with(const AiProvider& provider, const ChatRequest& request, bool stream,
                                 const StreamTarget& target) {
  // The pointer form of dynamic_cast gives null for another type instead of throwing. With another
  // provider, or with stream unset, the answer comes whole from complete and target receives
  // nothing.
  const auto* openai = stream ? dynamic_cast<const OpenAiProvider*>(&provider) : nullptr;
  if (openai == nullptr) return provider.complete(request);
  return openai->stream(request, target);
}

Result<ProviderReply> generate_reply(const ProviderConfig& config, std::shared_ptr<const ProviderServices> services,
                                     const ChatRequest& request, const std::optional<ProviderDefaults>& defaults,
                                     const ModelOverrides& overrides, bool stream, const StreamTarget& target) {
  // This local pointer keeps the provider alive until reply_with returns, which matters because
  // reply_with takes only a reference.
  auto provider = resolve_provider(config, services, request, defaults, overrides);
  if (!provider) return fail(provider.error());
  return reply_with(**provider, request, stream, target);
}

}  // namespace korvelt::ai
