/*
 * Turns one parsed JSON value into a string, boolean, integer, string list, string map or held
 * JSON, with no conversion between kinds. The unsigned overloads all pass through
 * read_narrow_unsigned, which supplies the limit of its type to read_unsigned, while the signed
 * one does its own range test. Lists and maps are handed on to the record reader's helpers. The
 * scalar readers assign their output only after every check has passed, so a failed read leaves it
 * as it was.
 */
#include "records/json/value_reader.h"

#include <limits>

#include "records/json/record_reader.h"

namespace korvelt {

namespace {

using records::invalid_type;
using records::invalid_value;
using Type = nlohmann::json::value_t;

// A float, or an integer too large for 64 bits (which the parser keeps as a float), is
// the wrong type; an integer outside the kind's range is the wrong value.
ReadStatus read_unsigned(const nlohmann::json& value, std::uint64_t max, std::string_view kind,
                         std::uint64_t& out) {
  if (value.type() == Type::number_unsigned) {
    const auto number = value.get<std::uint64_t>();
    if (number > max) return invalid_value(value, kind);
    out = number;
    return {};
  }
  // The parser keeps non-negative integers as unsigned, so this branch sees negative numbers and
  // values that code built from signed integers.
  if (value.type() == Type::number_integer) {
    const auto number = value.get<std::int64_t>();
    // The sign test must come before the cast: -1 would become 18446744073709551615, which is not
    // above the u64 limit and would be accepted.
    if (number < 0 || static_cast<std::uint64_t>(number) > max) return invalid_value(value, kind);
    out = static_cast<std::uint64_t>(number);
    return {};
  }
  return invalid_type(value, kind);
}

template <typename T>
ReadStatus read_narrow_unsigned(const nlohmann::json& value, std::string_view kind, T& out) {
  std::uint64_t number = 0;
  // The limit comes from T, so the later cast cannot cut off bits: for u16 it is 65535, and 70000
  // fails as an invalid value.
  auto status = read_unsigned(value, std::numeric_limits<T>::max(), kind, number);
  if (status) out = static_cast<T>(number);
  return status;
}

}  // namespace

ReadStatus read_json(const nlohmann::json& value, std::string& out) {
  // This check has to come first, because get_ref throws when the value holds another type.
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get_ref<const std::string&>();
  return {};
}

ReadStatus read_json(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

ReadStatus read_json(const nlohmann::json& value, std::uint16_t& out) {
  return read_narrow_unsigned(value, "u16", out);
}

ReadStatus read_json(const nlohmann::json& value, std::uint32_t& out) {
  return read_narrow_unsigned(value, "u32", out);
}

ReadStatus read_json(const nlohmann::json& value, std::uint64_t& out) {
  return read_narrow_unsigned(value, "u64", out);
}

ReadStatus read_json(const nlohmann::json& value, std::int64_t& out) {
  if (value.type() == Type::number_integer) {
    out = value.get<std::int64_t>();
    return {};
  }
  if (value.type() == Type::number_unsigned) {
    const auto number = value.get<std::uint64_t>();
    // The limit is widened to unsigned for the comparison; 9223372036854775808 is one too large
    // and is refused rather than wrapping to a negative number.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid_value(value, "i64");
    }
    out = static_cast<std::int64_t>(number);
    return {};
  }
  return invalid_type(value, "i64");
}

ReadStatus read_json(const nlohmann::json& value, std::vector<std::string>& out) {
  return records::read_list(value, out);
}

ReadStatus read_json(const nlohmann::json& value, std::map<std::string, std::string>& out) {
  return records::read_map(value, out);
}

ReadStatus read_json(const nlohmann::json& value, json::JsonValue& out) {
  out = json::JsonValue(value);
  return {};
}


}  // namespace korvelt
