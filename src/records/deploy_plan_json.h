#pragma once
// The deploy plan document: its writer (the reply of deploy_plan_build and the text
// stored with a run) and its reader from the run's stored value (object or array form,
// keys matched by name, so the sorted keys of a stored value read back the same plan).
// Pure functions.

#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/deploy_plan.h"
#include "records/json/document_reader.h"
#include "records/json/json_value.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, DeployStep& out);
ReadStatus read_json(const nlohmann::json& value, DeployPlan& out);

void write_json(json::JsonWriter& writer, const DeployStep& step);
void write_json(json::JsonWriter& writer, const DeployPlan& plan);

// The compact text stored in a run's plan_json column.
std::string serialize_deploy_plan(const DeployPlan& plan);
// The plan held by a run's planJson. The value is JSON already, so a failure is always a
// mismatch, with the reader's message and no place in a text.
std::expected<DeployPlan, DocumentError> read_deploy_plan(const json::JsonValue& value);

}  // namespace korvelt
