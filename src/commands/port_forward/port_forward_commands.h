#pragma once
// The port_forwards_ commands: the five that list, read, create, update and delete the
// stored rules of saved hosts (taking the store as `state`), and the four that list,
// start, stop and re-apply the forwards of one live SSH session (taking the SSH service
// as `ssh`). All run on workers; the live ones only queue work for the session's thread.

namespace korvelt {
class Dispatcher;
void register_port_forward_commands(Dispatcher& dispatcher);
}  // namespace korvelt
