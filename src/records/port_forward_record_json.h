#pragma once
// The port-forward input's reader (a JSON object or the array of its eight values) and the
// writers of stored rules and running forwards. Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/port_forward_records.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, PortForwardInput& out);

void write_json(json::JsonWriter& writer, const PortForwardRule& rule);
void write_json(json::JsonWriter& writer, const PortForwardStatus& status);

}  // namespace korvelt
