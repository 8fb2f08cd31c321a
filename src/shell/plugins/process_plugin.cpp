#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "services/lifecycle.h"
#include "base/logger.h"
#include "bridge.h"
#include "plugins.h"
#include "records/json/json_writer.h"

namespace korvelt::shell {

void add_process_plugin(Bridge& bridge, App& app, char** argv) {
  bridge.add_plugin("process.relaunch", [&app, argv](const nlohmann::json&, BridgeReply reply) {
    // Terminals are closed as on a normal exit before the new image replaces this one.
    handle_exit(app);
    execv("/proc/self/exe", argv);
    log::error(log::target::kShell, "relaunch failed", {{"error", std::strerror(errno)}});
    reply(false, json::string_literal("Korvelt Terminal could not restart itself."));
  });
}

}  // namespace korvelt::shell
