#pragma once
// One turn of the assistant, as ai_chat_send awaits it: the conversation found or made,
// the user's message stored, the organization policy checked on the one provider the run
// resolves, read-only material gathered, the provider called (streamed when asked, then up
// to five tool rounds), the final reply parsed into plan cards and proposals and stored,
// and the outcome reported through "ai:done" or, for a failed provider call, "ai:error".
// Runs to its end in the caller's task; several runs may proceed at once.

#include <functional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "records/ai_run_records.h"
#include "services/ai/orchestrator.h"

namespace korvelt {
class App;
}

namespace korvelt::ai {

// Sends one event to every window; may be called from any thread.
using EventEmitter = std::function<void(std::string_view name, std::string payload)>;

Result<ChatResult> run_ai_chat(const AiOrchestrator& orchestrator, const EventEmitter& emit, ChatRequest request);
Result<ChatResult> run_ai_chat(const AiOrchestrator& orchestrator, App& app, ChatRequest request);

}  // namespace korvelt::ai
