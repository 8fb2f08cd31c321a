#include "app/dispatcher.h"
#include "commands/system/system_commands.h"

namespace korvelt {

void register_all_commands(Dispatcher& dispatcher) {
  register_system_commands(dispatcher);
}

}  // namespace korvelt
