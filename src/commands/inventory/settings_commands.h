#pragma once
// The settings_ commands: read and replace the user's settings row. Both run on workers
// against the store's pool.

namespace korvelt {
class Dispatcher;
void register_settings_commands(Dispatcher& dispatcher);
}  // namespace korvelt
