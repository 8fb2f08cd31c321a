/*
 * Builds the deploy service and its runner at start-up and stops the runner at exit. The sweep of
 * unfinished runs comes first, then the service is wired completely before the registry makes it
 * visible to others.
 */
#include "services/deploy/deploy_setup.h"

#include "app/app.h"
#include "base/logger.h"
#include "services/deploy/deploy_service.h"
#include "services/deploy/runs.h"
#include "records/app_error_json.h"

namespace korvelt {

Result<void> setup_deploy(App& app, const db::DbPool& pool, std::shared_ptr<SshService> ssh) {
  // No run executes before the service exists, so every unfinished run was interrupted.
  if (auto swept = fail_interrupted_runs(pool); !swept) {
    // A failed sweep is only logged: start-up goes on and deploys are still offered.
    log::warn("korvelt_terminal_lib::deploy::runner", "failed to close interrupted deploy runs",
              {{"error", records::app_error_debug_text(swept.error())}});
  }
  auto service = std::make_shared<DeployService>(pool);
  service->attach_ssh_service(ssh);
  auto runner = std::make_shared<DeployRunner>(pool);
  runner->attach_ssh_service(std::move(ssh));
  service->attach_deploy_runner(std::move(runner));
  app.registry().put(std::move(service));
  return {};
}

void shutdown_deploy(App& app) {
  auto service = app.registry().find<DeployService>();
  if (!service) return;
  // Without an attached runner there is no thread to stop, so the error is dropped.
  if (auto runner = service->require_runner()) (*runner)->shutdown();
}

}  // namespace korvelt
