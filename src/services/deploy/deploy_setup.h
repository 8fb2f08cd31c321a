#pragma once
// Start-up and exit of the deploy subsystem, called by the lifecycle on the main thread:
// runs an earlier process left unfinished are failed, then DeployService is registered
// with its runner and the terminal's SshService; at exit every run is stopped and joined.

#include <memory>

#include "base/app_error.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class App;
class SshService;

Result<void> setup_deploy(App& app, const db::DbPool& pool, std::shared_ptr<SshService> ssh);
void shutdown_deploy(App& app);

}  // namespace korvelt
