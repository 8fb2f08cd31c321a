#pragma once
// Readers of the host, group, snippet and settings input records: a JSON object or a JSON
// array of the field values in declaration order. Shape only; the value checks run after.
// Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/inventory_inputs.h"
#include "records/json/value_reader.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, HostInput& out);
ReadStatus read_json(const nlohmann::json& value, GroupInput& out);
ReadStatus read_json(const nlohmann::json& value, SnippetInput& out);
ReadStatus read_json(const nlohmann::json& value, SettingsInput& out);

}  // namespace korvelt
