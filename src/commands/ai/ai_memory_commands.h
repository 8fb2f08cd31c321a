#pragma once
// The memory notes of the assistant's library: ai_memory_list (`scope`, `scopeId`, both
// optional), ai_memory_get (`id`), ai_memory_create (`input`), ai_memory_update (`id`,
// `input`) and ai_memory_delete (`id`, answers null). Each takes the assistant's service
// object as `state` and runs as its own asynchronous task.

namespace korvelt {
class Dispatcher;
void register_ai_memory_commands(Dispatcher& dispatcher);
}  // namespace korvelt
