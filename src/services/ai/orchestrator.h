#pragma once
// The assistant's shared service object, created once at start-up and handed to every
// chat run and ai_ command: the database pool, the provider services (with the secret
// store), the MCP access, and the provider configuration and defaults, each behind its
// own lock, and the plans proposed in this run of the program with the user's decisions
// on them. The locks are always taken configuration first, then defaults, and held only
// to copy the values: never across a provider, MCP or database call. Every method may be
// called from any worker.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/ai_library_records.h"
#include "services/ai/context.h"
#include "services/ai/mcp_access.h"
#include "services/ai/plan_approvals.h"
#include "services/ai/providers/model_choice.h"
#include "services/ai/providers/provider_services.h"
#include "services/ai/tools/mode_tools.h"
#include "storage/sqlite/pool.h"

namespace korvelt::ai {

// What the organization policy is asked about before a run calls a model.
struct OrgPolicyQuery {
  std::string provider_id;             // the resolved provider's kind
  std::vector<std::string> host_tags;  // the context host's tags; empty without one
  std::string mode;
};
// VALIDATION with the policy's sentence when the query breaks it; the policy's own read
// failure is returned too.
using OrgPolicyCheck = std::function<Result<void>(const OrgPolicyQuery&)>;

struct OrchestratorParts {
  db::DbPool pool;
  std::shared_ptr<const ProviderServices> providers;
  std::shared_ptr<const AssistantMcp> mcp;  // none: no MCP server is reachable
  OrgPolicyCheck org_policy;                // none: no organization policy applies
  DeployContextSource deploy_context;       // none: requests get no deploy text
  DocsSearch docs_search;                   // none: search_docs mode reads runbooks only
};

// Copies of the two locked values, taken together.
struct ProviderSnapshot {
  ProviderConfig config;
  ProviderDefaults defaults;
};

class AiOrchestrator {
 public:
  explicit AiOrchestrator(OrchestratorParts parts) : parts_(std::move(parts)) {}

  const db::DbPool& pool() const { return parts_.pool; }
  const std::shared_ptr<const ProviderServices>& provider_services() const { return parts_.providers; }
  const AssistantMcp* mcp() const { return parts_.mcp.get(); }
  const OrchestratorParts& parts() const { return parts_; }
  // Locked inside; shared by every run and plan command.
  PlanApprovals& plan_approvals() const { return plan_approvals_; }

  // Copies the compatible server's base URL and model ("local" when blank) under the
  // configuration lock, then the default provider and model under the defaults lock.
  void apply_ai_settings(const AiSettings& settings);
  ProviderSnapshot provider_snapshot() const;

 private:
  OrchestratorParts parts_;
  mutable std::mutex config_lock_;
  ProviderConfig config_;
  mutable std::mutex defaults_lock_;
  ProviderDefaults defaults_;
  mutable PlanApprovals plan_approvals_;
};

std::shared_ptr<AiOrchestrator> new_ai_orchestrator(OrchestratorParts parts);

// The trimmed message's first line, cut to 64 characters with "…"; "New conversation" when blank.
std::string conversation_title_from_message(std::string_view message);

// One "command_executed" timeline event for an approved plan command.
Result<void> record_plan_command_executed(const db::DbPool& pool, std::string_view session_id,
                                          std::string_view plan_id, std::string_view command,
                                          const std::optional<std::string>& host_label);

}  // namespace korvelt::ai
