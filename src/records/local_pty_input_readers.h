#pragma once
// Reader of the local terminal request: a JSON object or the array of its three values.
// Pure function.

#include <nlohmann/json_fwd.hpp>

#include "records/json/value_reader.h"
#include "records/local_pty_inputs.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, OpenLocalPtyRequest& out);

}  // namespace korvelt
