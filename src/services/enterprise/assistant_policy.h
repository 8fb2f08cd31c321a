#pragma once
// The organization policy as the assistant applies it before a chat run calls a model:
// the allowed providers, a local-only provider for production-tagged hosts, and MCP mode
// refused on those hosts when the blocked names hold "mcp". The assistant calls
// enforce_org_policy with the provider it resolved; a run without a resolved provider
// skips the check. Stateless; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/organization_records.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

// The provider that counts as local-only: an OpenAI-compatible server the user runs.
inline constexpr std::string_view kLocalOnlyProviderId = "openai_compatible";

struct AssistantPolicyRequest {
  std::string provider_id;             // the resolved provider's kind, e.g. "anthropic"
  std::vector<std::string> host_tags;  // the tags of the host the chat is about; empty without one
  std::string mode;                    // the chat mode, e.g. "ask" or "mcp"
};

// A whole tag "production" or "prod", ignoring ASCII case ("production-eu" does not count).
bool is_production_tagged(const std::vector<std::string>& tags);

// VALIDATION with the policy's sentence for the first rule the request breaks.
Result<void> check_org_policy(const EnterpriseOrg& org, const AssistantPolicyRequest& request);

// Reads the policy afresh (its failure is returned) and checks the request against it.
Result<void> enforce_org_policy(const db::DbPool& pool, const AssistantPolicyRequest& request);

}  // namespace korvelt
