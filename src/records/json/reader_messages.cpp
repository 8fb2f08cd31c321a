/*
 * Builds the one-line texts that readers return when a value does not fit a record. The type and
 * value failures name what was met through found_text, which borrows the JSON writer's number and
 * string forms. The others are put together from the caller's own words. No position is added
 * here.
 */
#include "records/json/reader_messages.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "records/json/json_writer.h"

namespace korvelt::records {

namespace {

void append_float_found(std::string& out, double number) {
  if (std::isnan(number)) {
    out += "NaN";
  } else if (std::isinf(number)) {
    out += number < 0 ? "-inf" : "inf";
  } else {
    // append_float takes finite numbers only, hence the branches above. It keeps ".0" on whole
    // numbers, so 22.0 is not mistaken for the integer 22.
    json::append_float(out, number);
  }
}

std::string type_message(std::string_view lead, const nlohmann::json& found,
                         std::string_view expected) {
  std::string text(lead);
  text += found_text(found);
  text += ", expected ";
  text += expected;
  return text;
}

}  // namespace

std::string found_text(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Read as unsigned, because a number above the signed 64-bit maximum would come out negative
    // through the case above.
    case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float: {
      std::string text = "floating point `";
      append_float_found(text, value.get<double>());
      text += "`";
      return text;
    }
    case Type::string: {
      std::string text = "string ";
      // Quotes and control characters are escaped and ill-formed UTF-8 is replaced, so the message
      // stays valid text. The string is included whole, whatever its length.
      json::append_string(text, value.get_ref<const std::string&>());
      return text;
    }
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: break;
  }
  return "unknown value";
}

ReadFailure invalid_type(const nlohmann::json& found, std::string_view expected) {
  return ReadFailure(type_message("invalid type: ", found, expected));
}

// For a value of an accepted kind with unusable content: read_enum_index reports an object without
// exactly one key this way, but a number as an invalid type.
ReadFailure invalid_value(const nlohmann::json& found, std::string_view expected) {
  return ReadFailure(type_message("invalid value: ", found, expected));
}

ReadFailure missing_field(std::string_view key) {
  return ReadFailure("missing field `" + std::string(key) + "`");
}

ReadFailure duplicate_field(std::string_view key) {
  return ReadFailure("duplicate field `" + std::string(key) + "`");
}

// The count is the caller's choice. For an array too short for its record, read_record_array
// passes the index of the first field it cannot fill: with 2 elements, a defaulted third field and
// a required fourth, the text says 3.
ReadFailure invalid_length(std::size_t count, std::string_view expected) {
  return ReadFailure("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}

ReadFailure unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string message = "unknown variant `" + std::string(text) + "`, expected ";
  if (names.size() > 2) message += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names give "`a` or `b`", three give "one of `a`, `b`, `c`", and a single name stands
    // alone.
    if (i > 0) message += names.size() == 2 ? " or " : ", ";
    message += "`";
    message += names[i];
    message += "`";
  }
  return ReadFailure(std::move(message));
}

std::string struct_expected(std::string_view record_name) {
  return "struct " + std::string(record_name);
}

std::string positional_expected(std::string_view record_name, std::size_t field_count) {
  return struct_expected(record_name) + " with " + std::to_string(field_count) +
         (field_count == 1 ? " element" : " elements");
}

}  // namespace korvelt::records
