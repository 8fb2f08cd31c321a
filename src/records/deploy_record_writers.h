#pragma once
// Writers of the deploy records: profiles, runs with their steps, recipes, the status
// reply and the run event payloads. One compact JSON object each, keys in declaration
// order, absent values as null, stored JSON values written as values with sorted keys.

#include "records/deploy_records.h"
#include "records/deploy_status_records.h"
#include "records/json/json_writer.h"

namespace korvelt {

void write_json(json::JsonWriter& writer, const DeployProfile& profile);
void write_json(json::JsonWriter& writer, const DeployStepResult& step);
void write_json(json::JsonWriter& writer, const DeployRun& run);
void write_json(json::JsonWriter& writer, const DeployRecipe& recipe);
void write_json(json::JsonWriter& writer, const DeployGitStatus& status);
void write_json(json::JsonWriter& writer, const DeployRemoteProbe& probe);
void write_json(json::JsonWriter& writer, const DeployStatus& status);
void write_json(json::JsonWriter& writer, const DeployRunEvent& event);
void write_json(json::JsonWriter& writer, const DeployOutputEvent& event);

}  // namespace korvelt
