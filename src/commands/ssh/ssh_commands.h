#pragma once
// The ssh_ commands and sessions_list: open, type into, resize, list and close SSH
// sessions and answer host-key questions. ssh_connect and ssh_disconnect run on workers;
// the rest answer on the main thread from memory and never wait on a session.

namespace korvelt {
class Dispatcher;
void register_ssh_commands(Dispatcher& dispatcher);
}  // namespace korvelt
