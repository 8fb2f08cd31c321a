#pragma once
// Start-up and exit of the deploy subsystem, called by the lifecycle on the main thread:
// runs an earlier process left unfinished are failed, then DeployService is registered
// with its runner and the terminal's SshService; at exit every run is stopped (before the
// sessions close, so a remote step is recorded as interrupted, not as a lost session) and
// joined after them.

#include <memory>

#include "base/app_error.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class App;
class SshService;

Result<void> setup_deploy(App& app, const db::DbPool& pool, std::shared_ptr<SshService> ssh);
// Marks every executing run as ended by the exit, stops its step and joins its thread, so
// each is recorded when this returns.
void shutdown_deploy(App& app);

}  // namespace korvelt
