#pragma once
// The known_hosts_ commands: list the trusted server host keys and forget one. Both run
// on workers against the store's pool.

namespace korvelt {
class Dispatcher;
void register_known_hosts_commands(Dispatcher& dispatcher);
}  // namespace korvelt
