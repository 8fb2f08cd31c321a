#pragma once
// The five local_pty_ commands: open, type into, resize, close and list local terminals.
// All answer on the main thread.

namespace korvelt {
class Dispatcher;
void register_local_pty_commands(Dispatcher& dispatcher);
}  // namespace korvelt
