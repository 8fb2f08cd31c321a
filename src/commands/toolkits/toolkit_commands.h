#pragma once
// The toolkit commands: list installed toolkits, preview a folder's manifest, install a
// folder or the bundled sample, unload, and list the prompts toolkits contribute. All run
// on workers against the store's pool.

namespace korvelt {
class Dispatcher;
void register_toolkit_commands(Dispatcher& dispatcher);
}  // namespace korvelt
