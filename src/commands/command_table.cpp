/*
 * Gathers the command registrations of the application's areas into one function that fills a
 * dispatcher. Each area declares its own register function in its header and adds its commands by
 * name, so this table knows areas but no single command. A new area needs its header included and
 * its function called here; with the call left out the program still builds, but the area's
 * commands are not registered.
 */
#include "app/dispatcher.h"
#include "commands/ai/ai_chat_commands.h"
#include "commands/ai/ai_docs_commands.h"
#include "commands/ai/ai_memory_commands.h"
#include "commands/ai/ai_plan_commands.h"
#include "commands/ai/ai_report_commands.h"
#include "commands/ai/ai_runbook_commands.h"
#include "commands/ai/ai_settings_commands.h"
#include "commands/ai/ai_timeline_commands.h"
#include "commands/ai/ai_tool_commands.h"
#include "commands/deploy/deploy_commands.h"
#include "commands/enterprise/enterprise_commands.h"
#include "commands/files/files_commands.h"
#include "commands/inventory/hosts_commands.h"
#include "commands/inventory/known_hosts_commands.h"
#include "commands/inventory/settings_commands.h"
#include "commands/inventory/snippets_commands.h"
#include "commands/inventory/workspace_commands.h"
#include "commands/keys/key_commands.h"
#include "commands/local_pty/local_pty_commands.h"
#include "commands/marketplace/marketplace_commands.h"
#include "commands/mcp/mcp_commands.h"
#include "commands/port_forward/port_forward_commands.h"
#include "commands/ssh/ssh_commands.h"
#include "commands/system/system_commands.h"
#include "commands/toolkits/toolkit_commands.h"

namespace korvelt {

// The dispatcher is passed by reference and each call adds to the same one. The calls hand nothing
// to each other and return nothing, so a failure to register is not reported through this
// function.
void register_all_commands(Dispatcher& dispatcher) {
  register_system_commands(dispatcher);
  register_ssh_commands(dispatcher);
  register_local_pty_commands(dispatcher);
  register_key_commands(dispatcher);
  register_hosts_commands(dispatcher);
  register_snippets_commands(dispatcher);
  register_known_hosts_commands(dispatcher);
  register_settings_commands(dispatcher);
  register_workspace_commands(dispatcher);
  register_files_commands(dispatcher);
  register_deploy_commands(dispatcher);
  register_port_forward_commands(dispatcher);
  register_mcp_commands(dispatcher);
  register_enterprise_commands(dispatcher);
  register_toolkit_commands(dispatcher);
  register_marketplace_commands(dispatcher);
  register_ai_chat_commands(dispatcher);
  register_ai_settings_commands(dispatcher);
  // Declared in ai_settings_commands.h beside the function above, which is why no include carries
  // the provider commands' name.
  register_ai_provider_commands(dispatcher);
  register_ai_plan_commands(dispatcher);
  register_ai_tool_commands(dispatcher);
  register_ai_docs_commands(dispatcher);
  register_ai_report_commands(dispatcher);
  register_ai_memory_commands(dispatcher);
  register_ai_runbook_commands(dispatcher);
  register_ai_timeline_commands(dispatcher);
}

}  // namespace korvelt
