#pragma once
// The snippets_ commands: list, read, create, update, delete and reorder saved shell
// commands. All run on workers against the store's pool.

namespace korvelt {
class Dispatcher;
void register_snippets_commands(Dispatcher& dispatcher);
}  // namespace korvelt
