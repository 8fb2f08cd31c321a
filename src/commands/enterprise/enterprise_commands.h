#pragma once
// The organization commands: read and replace the organization policy, and list, create,
// update and delete the organization's shared snippets. All run on workers against the
// store's pool.

namespace korvelt {
class Dispatcher;
void register_enterprise_commands(Dispatcher& dispatcher);
}  // namespace korvelt
