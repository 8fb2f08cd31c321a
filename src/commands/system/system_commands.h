#pragma once
// build_info and health_check: answered on the main thread from constants.

namespace korvelt {
class Dispatcher;
void register_system_commands(Dispatcher& dispatcher);
}  // namespace korvelt
