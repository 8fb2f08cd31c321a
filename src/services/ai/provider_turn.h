#pragma once
// The provider of one chat run, resolved once and used for every call of the run: the
// provider request (its prompt replaced before each further call), where streamed deltas
// go, and what a failed call reports. Owned by the run's task.

#include <functional>
#include <memory>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "services/ai/providers/ai_provider.h"
#include "services/ai/providers/openai_provider.h"

namespace korvelt::ai {

struct ProviderTurn {
  std::shared_ptr<const AiProvider> provider;
  ChatRequest request;
  StreamTarget target;
  // Told of every failed call before the failure ends the run ("ai:error").
  std::function<void(const AppError&)> on_failure;

  Result<ProviderReply> call(bool stream) const;
};

}  // namespace korvelt::ai
