#pragma once
// The runbooks of the assistant's library: ai_runbook_create (`input`), ai_runbook_list
// (newest first) and ai_runbook_delete (`id`, answers null). Each takes the assistant's
// service object as `state` and runs as its own asynchronous task.

namespace korvelt {
class Dispatcher;
void register_ai_runbook_commands(Dispatcher& dispatcher);
}  // namespace korvelt
