#pragma once
// Readers of the deploy input records: a JSON object or a JSON array of the field values
// in declaration order. Shape only; the profile check runs after. Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/deploy_inputs.h"
#include "records/json/value_reader.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, DeployProfileInput& out);
ReadStatus read_json(const nlohmann::json& value, DeployPlanBuildArgs& out);
ReadStatus read_json(const nlohmann::json& value, DeployRunStartArgs& out);
ReadStatus read_json(const nlohmann::json& value, DeployRunListArgs& out);
ReadStatus read_json(const nlohmann::json& value, DeployRollbackArgs& out);
ReadStatus read_json(const nlohmann::json& value, DeployAuditExportArgs& out);

}  // namespace korvelt
