/*
 * Makes one provider call for a chat run and reports a failure to the run's callback before
 * returning it.
 */
#include "services/ai/provider_turn.h"

#include "services/ai/providers/provider_registry.h"

namespace korvelt::ai {

Result<ProviderReply> ProviderTurn::call(bool stream) const {
  auto reply = reply_with(*provider, request, stream, target);
  if (!reply && on_failure) on_failure(reply.error());
  return reply;
}

}  // namespace korvelt::ai
