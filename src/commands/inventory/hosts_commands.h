#pragma once
// The hosts_ and groups_ commands of the sidebar: list, read, create, update, delete,
// reorder and touch saved hosts, and the same for host groups. All run on workers against
// the store's pool.

namespace korvelt {
class Dispatcher;
void register_hosts_commands(Dispatcher& dispatcher);
}  // namespace korvelt
