#pragma once
// The JSON texts kept in columns: lists of texts (tags, exclude patterns) and free
// documents (a plan, a last status). Keeps the JSON library out of the repositories.
// Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/json_value.h"

namespace korvelt {

// Absent unless the text is a JSON array whose elements are all strings.
std::optional<std::vector<std::string>> read_text_list(std::string_view json_text);

// A compact JSON array of strings, in list order.
std::string write_text_list(const std::vector<std::string>& texts);

// Any JSON value; text that is not well-formed JSON reads as {} or [] respectively.
json::JsonValue read_json_or_empty_object(std::string_view json_text);
json::JsonValue read_json_or_empty_array(std::string_view json_text);

}  // namespace korvelt
