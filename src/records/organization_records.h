/*
 * Separates what a caller may set from what is stored: each input struct holds the editable
 * values, and its stored counterpart repeats them with an id and an update time. An edit to one of
 * a pair usually needs the same edit in the other.
 */
#pragma once
// The organization policy and the commands it shares: the inputs the organization page
// sends and the stored records it receives. Plain data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvelt {

struct EnterpriseOrgInput {
  std::string org_name;
  std::string org_slug;
  std::vector<std::string> allowed_providers;
  std::vector<std::string> blocked_tools;
  bool require_local_only_prod = false;
  // An empty optional means no value was given, which stays distinct from an empty string.
  std::optional<std::string> audit_export_path;
  std::optional<std::string> shared_reports_path;
  std::optional<std::string> trusted_toolkit_public_key;
};

struct EnterpriseSharedSnippetInput {
  std::string name;
  std::string command;
  std::optional<std::string> description;
  std::vector<std::string> tags;
};

struct EnterpriseOrg {
  // The input has no id, so a policy keeps "default" unless code sets another.
  std::string id = "default";
  std::string org_name;
  std::string org_slug;
  std::vector<std::string> allowed_providers;
  std::vector<std::string> blocked_tools;
  bool require_local_only_prod = false;
  std::optional<std::string> audit_export_path;
  std::optional<std::string> shared_reports_path;
  std::optional<std::string> trusted_toolkit_public_key;
  std::int64_t updated_at = 0;
};

struct EnterpriseSharedSnippet {
  std::string id;
  std::string name;
  std::string command;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::int64_t updated_at = 0;
};

}  // namespace korvelt
