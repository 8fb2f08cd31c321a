#pragma once
// Turns a chat request and the user's defaults into one ready provider object, and runs
// the provider step of a chat run. The caller copies ProviderConfig and ProviderDefaults
// under the assistant's locks and releases them before calling here, so no lock is held
// across an exchange. Stateless; safe from any thread.

#include <memory>
#include <optional>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "services/ai/providers/ai_provider.h"
#include "services/ai/providers/model_choice.h"
#include "services/ai/providers/openai_provider.h"
#include "services/ai/providers/provider_services.h"

namespace korvelt::ai {

// An unknown or missing provider, and a key-bearing provider without a stored key, give
// the echo provider; only a blank OpenAI-compatible base URL fails.
Result<std::shared_ptr<const AiProvider>> resolve_provider(const ProviderConfig& config,
                                                          std::shared_ptr<const ProviderServices> services,
                                                          const ChatRequest& request,
                                                          const std::optional<ProviderDefaults>& defaults,
                                                          const ModelOverrides& overrides);

// Calls a provider already resolved for the request; an OpenAI call with `stream` set is
// read as a stream whose deltas go to `target`.
Result<ProviderReply> reply_with(const AiProvider& provider, const ChatRequest& request, bool stream,
                                 const StreamTarget& target);

// Resolves the provider and calls it; an OpenAI call with `stream` set is read as a stream
// whose deltas go to `target`.
Result<ProviderReply> generate_reply(const ProviderConfig& config, std::shared_ptr<const ProviderServices> services,
                                     const ChatRequest& request, const std::optional<ProviderDefaults>& defaults,
                                     const ModelOverrides& overrides, bool stream, const StreamTarget& target);

}  // namespace korvelt::ai
