#pragma once
// The chat panel's commands, each taking the assistant's service object as `state`:
// ai_chat_list (the 200 most recent threads), ai_chat_get (one thread with its messages),
// ai_chat_send (refused while the assistant is switched off; otherwise the run's
// ChatResult, on the pool for long blocking jobs, since a provider may take up to a
// minute) and ai_context_preview (the context text a send would use, whether or not the
// assistant is switched on).

namespace korvelt {
class Dispatcher;
void register_ai_chat_commands(Dispatcher& dispatcher);
}  // namespace korvelt
