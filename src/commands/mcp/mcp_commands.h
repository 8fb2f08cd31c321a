#pragma once
// The mcp_ commands: the server registry (list, create, update, delete), the environment
// values of a server (set, clear), and the sessions (tool list, server test, tool call).
// All take the McpBridge as `state` and run on workers; the environment commands also
// find the secret store through the application.

namespace korvelt {
class Dispatcher;
void register_mcp_commands(Dispatcher& dispatcher);
}  // namespace korvelt
