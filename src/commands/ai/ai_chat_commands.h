#pragma once
// The chat command of the assistant: ai_chat_send takes the assistant's service object as
// `state` and the ChatRequest as `request`, refuses the request while the assistant is
// switched off, and otherwise answers with the run's ChatResult. It runs on the pool for
// long blocking jobs, since a provider may take up to a minute.

namespace korvelt {
class Dispatcher;
void register_ai_chat_commands(Dispatcher& dispatcher);
}  // namespace korvelt
