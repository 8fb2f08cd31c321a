#pragma once
// The workspaces_ commands: list, read, create, update and delete named workspaces with
// their snapshot of the open tabs. All run on workers against the store's pool.

namespace korvelt {
class Dispatcher;
void register_workspace_commands(Dispatcher& dispatcher);
}  // namespace korvelt
