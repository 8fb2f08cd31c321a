#pragma once
// Readers of the key manager's input records: a JSON object or a JSON array of the field
// values in declaration order. Shape only; the name check and key parsing run after.
// Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/json/value_reader.h"
#include "records/key_inputs.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, CreateKeyInput& out);
ReadStatus read_json(const nlohmann::json& value, ImportKeyInput& out);
ReadStatus read_json(const nlohmann::json& value, RenameKeyInput& out);

}  // namespace korvelt
