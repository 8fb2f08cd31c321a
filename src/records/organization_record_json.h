#pragma once
// Readers of the organization inputs (JSON objects or arrays) and writers of the stored
// policy and shared snippets. Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/organization_records.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, EnterpriseOrgInput& out);
ReadStatus read_json(const nlohmann::json& value, EnterpriseSharedSnippetInput& out);

void write_json(json::JsonWriter& writer, const EnterpriseOrg& org);
void write_json(json::JsonWriter& writer, const EnterpriseSharedSnippet& snippet);

}  // namespace korvelt
