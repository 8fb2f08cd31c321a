/*
 * Maps the organization inputs and stored records to and from JSON by declaring, for each type, a
 * table that pairs JSON keys with struct members. The generic read_record and write_record do the
 * work from these tables, and the read_json and write_json overloads at the end only pick the
 * type. Input types have a reader and stored types have a writer, so data goes one way through
 * each table.
 */
#include "records/organization_record_json.h"

#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// The array form of this input carries no keys, so the order of this tuple is all that ties a
// value to its member; reordering entries changes what such an array means. Entries marked
// kByDefault may be left out and then hold the default of their type, an empty list or false.
template <>
struct RecordDescriptor<EnterpriseOrgInput> {
  static constexpr std::string_view kName = "EnterpriseOrgInput";
  static constexpr std::tuple kFields{
      field("orgName", &EnterpriseOrgInput::org_name),
      field("orgSlug", &EnterpriseOrgInput::org_slug),
      field("allowedProviders", &EnterpriseOrgInput::allowed_providers, kByDefault),
      field("blockedTools", &EnterpriseOrgInput::blocked_tools, kByDefault),
      field("requireLocalOnlyProd", &EnterpriseOrgInput::require_local_only_prod, kByDefault),
      field("auditExportPath", &EnterpriseOrgInput::audit_export_path),
      field("sharedReportsPath", &EnterpriseOrgInput::shared_reports_path),
      field("trustedToolkitPublicKey", &EnterpriseOrgInput::trusted_toolkit_public_key),
  };
};

template <>
struct RecordDescriptor<EnterpriseSharedSnippetInput> {
  static constexpr std::string_view kName = "EnterpriseSharedSnippetInput";
  static constexpr std::tuple kFields{
      field("name", &EnterpriseSharedSnippetInput::name),
      field("command", &EnterpriseSharedSnippetInput::command),
      field("description", &EnterpriseSharedSnippetInput::description),
      field("tags", &EnterpriseSharedSnippetInput::tags, kByDefault),
  };
};

// The same settings as the input, with "id" in front and "updatedAt" behind. No entry has a
// default marker, because this table only serves writing. A setting added to the input must be
// added here too, or it will not be sent back.
template <>
struct RecordDescriptor<EnterpriseOrg> {
  static constexpr std::string_view kName = "EnterpriseOrg";
  static constexpr std::tuple kFields{
      field("id", &EnterpriseOrg::id),
      field("orgName", &EnterpriseOrg::org_name),
      field("orgSlug", &EnterpriseOrg::org_slug),
      field("allowedProviders", &EnterpriseOrg::allowed_providers),
      field("blockedTools", &EnterpriseOrg::blocked_tools),
      field("requireLocalOnlyProd", &EnterpriseOrg::require_local_only_prod),
      field("auditExportPath", &EnterpriseOrg::audit_export_path),
      field("sharedReportsPath", &EnterpriseOrg::shared_reports_path),
      field("trustedToolkitPublicKey", &EnterpriseOrg::trusted_toolkit_public_key),
      field("updatedAt", &EnterpriseOrg::updated_at),
  };
};

// The input's four keys between "id" and "updatedAt".
template <>
struct RecordDescriptor<EnterpriseSharedSnippet> {
  static constexpr std::string_view kName = "EnterpriseSharedSnippet";
  static constexpr std::tuple kFields{
      field("id", &EnterpriseSharedSnippet::id),
      field("name", &EnterpriseSharedSnippet::name),
      field("command", &EnterpriseSharedSnippet::command),
      field("description", &EnterpriseSharedSnippet::description),
      field("tags", &EnterpriseSharedSnippet::tags),
      field("updatedAt", &EnterpriseSharedSnippet::updated_at),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, EnterpriseOrgInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, EnterpriseSharedSnippetInput& out) {
  return records::read_record(value, out);
}

void write_json(json::JsonWriter& writer, const EnterpriseOrg& org) { records::write_record(writer, org); }
void write_json(json::JsonWriter& writer, const EnterpriseSharedSnippet& snippet) {
  records::write_record(writer, snippet);
}

}  // namespace korvelt
