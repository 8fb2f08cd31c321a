/*
 * Checks a request against the organization's policy and refuses it with the first rule broken.
 * enforce_org_policy loads the policy and passes it to check_org_policy, which applies the
 * provider list whatever the host and the other rules only when a tag marks production.
 */
#include "services/enterprise/assistant_policy.h"

#include <algorithm>

#include "storage/repositories/enterprise_org_repository.h"

namespace korvelt {

namespace {

// Folds A to Z by arithmetic, so 'P' becomes 'p' whatever the locale; other bytes must match
// exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

}  // namespace

bool is_production_tagged(const std::vector<std::string>& tags) {
  return std::ranges::any_of(tags, [](const std::string& tag) {
    return equals_ignoring_ascii_case(tag, "production") || equals_ignoring_ascii_case(tag, "prod");
  });
}

Result<void> check_org_policy(const EnterpriseOrg& org, const AssistantPolicyRequest& request) {
  // An empty list allows every provider; otherwise the id must equal an entry exactly, case
  // included.
  if (!org.allowed_providers.empty() && !contains(org.allowed_providers, request.provider_id)) {
    return fail(AppError::validation("Organization policy blocks provider '" + request.provider_id + "'."));
  }
  // A request without tags also ends here, so only the provider list can refuse it.
  if (!is_production_tagged(request.host_tags)) return {};
  if (org.require_local_only_prod && request.provider_id != kLocalOnlyProviderId) {
    return fail(
        AppError::validation("Production-tagged hosts require a local-only AI provider per organization policy."));
  }
  if (request.mode == "mcp" && contains(org.blocked_tools, "mcp")) {
    return fail(AppError::validation("Organization policy blocks MCP mode on production-tagged hosts."));
  }
  return {};
}

Result<void> enforce_org_policy(const db::DbPool& pool, const AssistantPolicyRequest& request) {
  auto org = get_enterprise_org(pool);
  if (!org) return fail(std::move(org.error()));
  return check_org_policy(*org, request);
}

}  // namespace korvelt
