#pragma once
// The shell's plug-ins reached through the bridge: updater, process control and native
// dialogs. Each registers its calls on the bridge; all run on the main thread and hand
// slow work to the core's worker pool.

#include <gtk/gtk.h>

namespace korvelt {
class App;
}

namespace korvelt::shell {

class Bridge;

void add_updater_plugin(Bridge& bridge, App& app);
void add_process_plugin(Bridge& bridge, App& app, char** argv);
void add_dialog_plugin(Bridge& bridge, App& app, GtkWindow* parent);

}  // namespace korvelt::shell
