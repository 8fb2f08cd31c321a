#pragma once
// Readers of the plain JSON kinds that arguments and record fields are made of. Each one
// is a pure function of the parsed value; on failure it returns the one message the
// page will see inside the "invalid args" text. Safe from any thread.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/json/json_value.h"

namespace korvelt {

// Success, or the reader's message ("invalid type: null, expected a string").
using ReadStatus = std::expected<void, std::string>;

ReadStatus read_json(const nlohmann::json& value, std::string& out);
ReadStatus read_json(const nlohmann::json& value, bool& out);
ReadStatus read_json(const nlohmann::json& value, std::uint16_t& out);
ReadStatus read_json(const nlohmann::json& value, std::uint32_t& out);
ReadStatus read_json(const nlohmann::json& value, std::uint64_t& out);
ReadStatus read_json(const nlohmann::json& value, std::int64_t& out);
ReadStatus read_json(const nlohmann::json& value, std::vector<std::string>& out);
ReadStatus read_json(const nlohmann::json& value, std::map<std::string, std::string>& out);
// Any JSON, held unchanged; never fails.
ReadStatus read_json(const nlohmann::json& value, json::JsonValue& out);

}  // namespace korvelt
