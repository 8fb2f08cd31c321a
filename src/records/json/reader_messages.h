#pragma once
// The texts of reader failures, in one place so every reader words them alike. Each
// returns the failure ready to be returned from a reader. Used by the readers only.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace korvelt::records {

using ReadFailure = std::unexpected<std::string>;

// How a message names the value met: "null", "boolean `true`", "integer `5`",
// "floating point `22.0`", "string \"22\"", "sequence", "map".
std::string found_text(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}"
ReadFailure invalid_type(const nlohmann::json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
ReadFailure invalid_value(const nlohmann::json& found, std::string_view expected);
// "missing field `{key}`"
ReadFailure missing_field(std::string_view key);
// "duplicate field `{key}`" (documents read from text only)
ReadFailure duplicate_field(std::string_view key);
// "invalid length {count}, expected {expected}"
ReadFailure invalid_length(std::size_t count, std::string_view expected);
// "unknown variant `{text}`, expected one of `a`, `b`, `c`" ("`a` or `b`" for two).
ReadFailure unknown_variant(std::string_view text, std::span<const std::string_view> names);

// "struct {name}"
std::string struct_expected(std::string_view record_name);
// "struct {name} with {count} elements" ("with 1 element" for one field).
std::string positional_expected(std::string_view record_name, std::size_t field_count);

inline constexpr std::string_view kFewerElements = "fewer elements in array";
// A document's text goes on after its value, or an array after the record's last field.
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

}  // namespace korvelt::records
