#pragma once
// The marketplace commands: list the bundled catalog, install one of its entries, and
// list the recorded installs. All run on workers; the catalog is read from the program's
// resources on every call.

namespace korvelt {
class Dispatcher;
void register_marketplace_commands(Dispatcher& dispatcher);
}  // namespace korvelt
