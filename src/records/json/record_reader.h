#pragma once
// The table-driven readers behind every record's read_json, in two modes that share one
// walk over the record's field table:
//  - a parsed value (command arguments, stored plans): object members in ascending byte
//    order of their keys, each key once;
//  - a document read straight from text (document_node.h): members in text order, a
//    repeated field refused, every failure placed at a line and column.
// Either way a record is a JSON object (unknown keys skipped, the first missing required
// field in declaration order reported) or a JSON array of its field values in declaration
// order. Internal to the reader sources; pure functions.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/enum_names.h"
#include "records/fields/field_table.h"
#include "records/json/document_node.h"
#include "records/json/reader_messages.h"
#include "records/json/value_reader.h"

namespace korvelt::records {

template <typename T>
inline constexpr bool kIsVector = false;
template <typename T, typename A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;

template <typename T>
inline constexpr bool kIsKeyedMap = false;
template <typename T, typename C, typename A>
inline constexpr bool kIsKeyedMap<std::map<std::string, T, C, A>> = true;

// Value-form helpers; document_node.h has their text-form counterparts.
inline const nlohmann::json& scalar_of(const nlohmann::json& value) { return value; }
inline ReadFailure at_value(const nlohmann::json&, ReadFailure failure) { return failure; }
inline ReadFailure at_end(const nlohmann::json&, ReadFailure failure) { return failure; }
inline ReadFailure surplus(const nlohmann::json& array, std::size_t) {
  return invalid_length(array.size(), kFewerElements);
}
inline ReadStatus cut_short(const nlohmann::json&) { return {}; }
inline bool is_missing(const nlohmann::json&) { return false; }
inline std::size_t element_count(const nlohmann::json& array) { return array.size(); }
inline const nlohmann::json& element(const nlohmann::json& array, std::size_t index) { return array[index]; }

// A parsed object holds each key once, so at_key is never needed for a repeat.
template <typename Visit>
ReadStatus visit_members(const nlohmann::json& object, Visit&& visit) {
  const auto at_key = [](ReadFailure failure) { return failure; };
  for (const auto& [key, value] : object.get_ref<const nlohmann::json::object_t&>()) {
    if (auto status = visit(std::string_view(key), value, at_key); !status) return status;
  }
  return {};
}

template <typename M, typename Node>
ReadStatus read_member(const Node& value, M& out);

template <DescribedRecord R, typename Node>
ReadStatus read_record(const Node& value, R& out);

template <typename R, typename M, typename F, typename Node>
ReadStatus read_field(const Field<R, M, F>& field, const Node& value, R& record) {
  if (field.null_as_empty && value.is_null()) {
    record.*field.member = M{};
    return {};
  }
  return read_member(value, record.*field.member);
}

template <DescribedRecord R, typename Node>
ReadStatus read_record_object(const Node& object, R& record) {
  std::array<bool, kFieldCount<R>> seen{};
  auto status = visit_members(object, [&](std::string_view key, const Node& value, const auto& at_key) {
    ReadStatus result;
    for_each_field<R>([&](const auto& field, std::size_t index) {
      if (field.key != key) return true;
      if (seen[index]) {
        result = at_key(duplicate_field(key));
      } else {
        result = read_field(field, value, record);
        seen[index] = true;
      }
      return false;
    });
    return result;
  });
  if (!status) return status;
  for_each_field<R>([&](const auto& field, std::size_t index) {
    if (seen[index]) return true;
    switch (field.when_missing) {
      case WhenMissing::kRequired: status = at_end(object, missing_field(field.key)); return false;
      case WhenMissing::kDefault: field.apply_default(record); return true;
      case WhenMissing::kAbsent: return true;
    }
    return true;
  });
  return status;
}

template <DescribedRecord R, typename Node>
ReadStatus read_record_array(const Node& array, R& record) {
  const std::size_t length = element_count(array);
  std::size_t cursor = 0;
  ReadStatus status;
  for_each_field<R>([&](const auto& field, std::size_t index) {
    if (cursor == length) {
      if (status = cut_short(array); !status) return false;
      // Past the end only defaults can fill in; the first field without one is reported.
      if (field.when_missing == WhenMissing::kDefault) {
        field.apply_default(record);
        return true;
      }
      status = at_end(array, invalid_length(index, positional_expected(RecordDescriptor<R>::kName, kFieldCount<R>)));
      return false;
    }
    status = read_field(field, element(array, cursor++), record);
    return status.has_value();
  });
  if (!status) return status;
  if (cursor < length) return surplus(array, cursor);
  return cut_short(array);
}

// A record given as an object or an array; the record is replaced only when the read succeeds.
template <DescribedRecord R, typename Node>
ReadStatus read_record(const Node& value, R& out) {
  R record{};
  ReadStatus status;
  if (value.is_object()) {
    status = read_record_object(value, record);
  } else if (value.is_array()) {
    status = read_record_array(value, record);
  } else {
    return at_value(value, invalid_type(scalar_of(value), struct_expected(RecordDescriptor<R>::kName)));
  }
  if (status) out = std::move(record);
  return status;
}

template <typename T, typename Node>
ReadStatus read_list(const Node& value, std::vector<T>& out) {
  if (!value.is_array()) return at_value(value, invalid_type(scalar_of(value), "a sequence"));
  std::vector<T> list;
  const std::size_t length = element_count(value);
  list.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    if (auto status = read_member(element(value, i), list.emplace_back()); !status) return status;
  }
  if (auto status = cut_short(value); !status) return status;
  out = std::move(list);
  return {};
}

// A map keyed by text; a repeated key in a document keeps its last value.
template <typename T, typename Node>
ReadStatus read_map(const Node& value, std::map<std::string, T>& out) {
  if (!value.is_object()) return at_value(value, invalid_type(scalar_of(value), "a map"));
  std::map<std::string, T> map;
  auto status = visit_members(value, [&](std::string_view key, const Node& entry, const auto&) {
    T item{};
    auto read = read_member(entry, item);
    if (read) map.insert_or_assign(std::string(key), std::move(item));
    return read;
  });
  if (status) out = std::move(map);
  return status;
}

// An index into `names`, from a name or from an object whose single key is the name and
// whose value is null.
template <typename Node>
ReadStatus read_enum_index(const Node& value, std::span<const std::string_view> names, std::size_t& index) {
  const auto match = [&](std::string_view name) -> ReadStatus {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return {};
      }
    }
    return unknown_variant(name, names);
  };
  if (value.is_string()) {
    auto status = match(scalar_of(value).template get_ref<const std::string&>());
    if (!status) return at_value(value, ReadFailure(std::move(status.error())));
    return status;
  }
  if (!value.is_object()) return at_value(value, invalid_type(scalar_of(value), "string or map"));
  if (auto status = cut_short(value); !status) return status;
  std::size_t count = 0;
  visit_members(value, [&](std::string_view, const Node&, const auto&) -> ReadStatus {
    ++count;
    return {};
  });
  if (count != 1) return at_value(value, invalid_value(scalar_of(value), "map with a single key"));
  return visit_members(value, [&](std::string_view name, const Node& unit, const auto& at_key) -> ReadStatus {
    if (auto status = match(name); !status) return at_key(ReadFailure(std::move(status.error())));
    if (!unit.is_null()) return at_value(unit, invalid_type(scalar_of(unit), "unit"));
    return {};
  });
}

template <NamedEnum E, typename Node>
ReadStatus read_enum(const Node& value, E& out) {
  std::size_t index = 0;
  auto status = read_enum_index(value, std::span<const std::string_view>(EnumNames<E>::kNames), index);
  if (status) out = static_cast<E>(index);
  return status;
}

// The kind of a member follows from its type (see field_table.h). A record member is
// always read through its read_json overload (read_document_value in a document read
// from text), which calls read_record beside its table, so this template means the same
// in every source file.
template <typename M, typename Node>
ReadStatus read_member(const Node& value, M& out) {
  if (is_missing(value)) return cut_short(value);
  if constexpr (kIsOptional<M>) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    typename M::value_type inner{};
    auto status = read_member(value, inner);
    if (status) out = std::move(inner);
    return status;
  } else if constexpr (kIsVector<M>) {
    return read_list(value, out);
  } else if constexpr (kIsKeyedMap<M>) {
    return read_map(value, out);
  } else if constexpr (NamedEnum<M>) {
    return read_enum(value, out);
  } else if constexpr (std::is_same_v<Node, DocumentNode>) {
    return read_document_value(value, out);
  } else {
    return read_json(value, out);
  }
}

}  // namespace korvelt::records
