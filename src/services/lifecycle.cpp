#include "services/lifecycle.h"

#include <memory>

#include "app/app.h"
#include "services/ai/docs_search.h"
#include "services/ai/mcp_bridge_access.h"
#include "services/ai/orchestrator.h"
#include "services/ai/settings_service.h"
#include "services/deploy/deploy_setup.h"
#include "services/deploy/reports.h"
#include "services/enterprise/assistant_policy.h"
#include "services/http/curl_http_client.h"
#include "services/keyring/keyring_secret_store.h"
#include "services/local_pty/local_pty_service.h"
#include "services/mcp/mcp_bridge.h"
#include "services/process/subprocess.h"
#include "services/ssh/ssh_service.h"
#include "storage/app_state.h"
#include "storage/database_setup.h"

namespace korvelt {

namespace {

// Limits registered before start-up (tests) replace the defaults.
McpSessionServices mcp_session_services(const App& app, std::shared_ptr<const SecretStore> secrets) {
  McpSessionServices services;
  services.secrets = std::move(secrets);
  if (auto client = http::make_curl_client(app.exit_set())) {
    services.http = std::move(*client);
  } else {
    services.http_init_error = client.error().message;
  }
  if (auto limits = app.registry().find<McpLimits>()) services.limits = *limits;
  services.exits = app.exit_set();
  return services;
}

// Provider endpoints registered before start-up (tests) replace those of the environment.
std::shared_ptr<const ai::ProviderServices> provider_services(const App& app, std::shared_ptr<const SecretStore> secrets) {
  auto services = std::make_shared<ai::ProviderServices>(*ai::make_provider_services(std::move(secrets)));
  if (auto endpoints = app.registry().find<ai::ProviderEndpoints>()) services->endpoints = *endpoints;
  services->exits = app.exit_set();
  return services;
}

std::shared_ptr<ai::AiOrchestrator> assistant_orchestrator(const App& app, const db::DbPool& pool,
                                                           std::shared_ptr<const SecretStore> secrets,
                                                           std::shared_ptr<const McpBridge> mcp) {
  auto deploy_context = [pool](std::string_view profile_id) {
    return deploy_context_text(pool, std::string(profile_id));
  };
  auto org_policy = [pool](const ai::OrgPolicyQuery& query) {
    return enforce_org_policy(pool, {query.provider_id, query.host_tags, query.mode});
  };
  return ai::new_ai_orchestrator({pool, provider_services(app, std::move(secrets)),
                                  std::make_shared<ai::BridgeMcpAccess>(std::move(mcp)), std::move(org_policy),
                                  std::move(deploy_context), ai::resource_docs_search()});
}

}  // namespace

Result<void> setup_app(App& app) {
  warn_if_spawn_helper_missing();
  auto state = init_database();
  if (!state) return fail(std::move(state.error()));
  auto app_state = std::make_shared<AppState>(std::move(*state));
  app.registry().put(app_state);
  std::shared_ptr<SecretStore> secrets = app.registry().find<SecretStore>();
  if (!secrets) {
    secrets = std::make_shared<KeyringSecretStore>(std::string(kSecretServiceName));
    app.registry().put<SecretStore>(secrets);
  }
  auto ssh = std::make_shared<SshService>(app, secrets, app_state->pool);
  app.registry().put(ssh);
  app.registry().put(std::make_shared<LocalPtyService>(app));
  auto mcp = std::make_shared<McpBridge>(app_state->pool, mcp_session_services(app, secrets));
  app.registry().put(mcp);
  auto orchestrator = assistant_orchestrator(app, app_state->pool, secrets, mcp);
  app.post([orchestrator] { ai::load_ai_settings_at_startup(*orchestrator); });
  app.registry().put(orchestrator);
  return setup_deploy(app, app_state->pool, ssh);
}

void handle_exit(App& app) {
  stop_work_at_exit(app);
  close_sessions_at_exit(app);
}

void stop_work_at_exit(App& app) {
  // Every exchange with a peer ends at once (MCP sessions, file servers, HTTP), and
  // commands not yet started are answered with the closing error: a hung one would
  // hold its thread, and so the exit.
  app.exit_set()->end_all();
  if (auto ptys = app.registry().find<LocalPtyService>()) ptys->close_all_local_ptys();
  // Every deploy step stopped by the exit is recorded as interrupted before the sessions
  // close (a remote step does not wait for its session's answer).
  shutdown_deploy(app);
}

void close_sessions_at_exit(App& app) {
  if (auto ssh = app.registry().find<SshService>()) ssh->shutdown_all_sessions();
}

}  // namespace korvelt
