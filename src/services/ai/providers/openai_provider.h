#pragma once
// OpenAI chat completions: a bearer key from the secret store, the fixed endpoint under
// the OpenAI API base, temperature 0.2, and, for a chat run that asks for it, the answer
// read as server-sent events with every text piece sent on as an "ai:stream" event.
// Immutable; complete() blocks its worker for the exchange.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/ai/providers/keyed_provider.h"

namespace korvelt::ai {

// Where the deltas of a streamed answer go: the run and conversation they belong to and
// the event sender (any thread).
struct StreamTarget {
  std::string run_id;
  std::string conversation_id;
  std::function<void(std::string_view name, std::string payload)> emit;
};

class OpenAiProvider final : public KeyedProvider {
 public:
  using KeyedProvider::KeyedProvider;

  ProviderKind kind() const override { return ProviderKind::kOpenAi; }
  Result<void> check_ready() const override;
  Result<ProviderReply> complete(const ChatRequest& request) const override;
  // The answer read as server-sent events, each text piece sent to `target`.
  Result<ProviderReply> stream(const ChatRequest& request, const StreamTarget& target) const;
};

// Sends nothing for the final call or an empty delta; a failure to send is ignored.
void emit_ai_stream_chunk(const StreamTarget& target, std::string_view delta, bool final);

// The streamed exchange of a chat run, with an OpenAiProvider made for the request's model.
Result<ProviderReply> stream_openai_reply(std::shared_ptr<const ProviderServices> services,
                                          const ChatRequest& request, const StreamTarget& target);

}  // namespace korvelt::ai
