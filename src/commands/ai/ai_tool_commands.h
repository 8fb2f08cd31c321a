#pragma once
// ai_tools_list: the assistant's built-in tools that a chat mode may use, with each
// tool's risk class and whether a call waits for the user's approval. Reads only the
// fixed tool tables; takes no shared object.

namespace korvelt {
class Dispatcher;
void register_ai_tool_commands(Dispatcher& dispatcher);
}  // namespace korvelt
