#pragma once
// The table-driven writer behind every record's write_json: an object with every field's
// key in declaration order, absent values as null, lists as arrays, enumerations as their
// names. Appends straight to the JsonWriter; no JSON tree in between.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "records/enum_names.h"
#include "records/fields/field_table.h"
#include "records/json/json_writer.h"

namespace korvelt::records {

template <typename T>
inline constexpr bool kIsWrittenVector = false;
template <typename T, typename A>
inline constexpr bool kIsWrittenVector<std::vector<T, A>> = true;

template <typename T>
inline constexpr bool kIsTextMap = false;
template <typename T, typename C, typename A>
inline constexpr bool kIsTextMap<std::map<std::string, T, C, A>> = true;

template <typename M>
void write_member(json::JsonWriter& writer, const M& value);

// Room for `rest` more elements of a list at the size of its first (written from `start`):
// see JsonWriter::reserve_values.
inline void reserve_after_first(json::JsonWriter& writer, std::size_t start, std::size_t rest) {
  constexpr std::size_t kMostReserved = std::size_t{64} << 20;
  writer.reserve_values(writer.text().size() - start + 1, rest, kMostReserved);
}

template <DescribedRecord R>
void write_record(json::JsonWriter& writer, const R& record) {
  writer.begin_object();
  for_each_field<R>([&](const auto& field, std::size_t) {
    writer.field_key(field.key);
    write_member(writer, record.*field.member);
    return true;
  });
  writer.end_object();
}

// A record as one row of a table of columns: each field's value, as write_record writes it,
// into the writer of its column (columns in declaration order).
template <DescribedRecord R>
void write_record_columns(std::span<json::JsonWriter> columns, const R& record) {
  for_each_field<R>([&](const auto& field, std::size_t index) {
    write_member(columns[index], record.*field.member);
    return true;
  });
}

// The keys of a record's table, in the order of write_record_columns.
template <DescribedRecord R>
void write_record_keys(json::JsonWriter& writer) {
  writer.begin_array();
  for_each_field<R>([&](const auto& field, std::size_t) {
    writer.value(field.key);
    return true;
  });
  writer.end_array();
}

// The JSON form of a member follows from its type (see field_table.h). A record member is
// always written through its write_json overload (which calls write_record beside its
// table), so this template means the same in every source file.
template <typename M>
void write_member(json::JsonWriter& writer, const M& value) {
  if constexpr (kIsOptional<M>) {
    if (value) {
      write_member(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (kIsWrittenVector<M>) {
    writer.begin_array();
    const std::size_t start = writer.text().size();
    std::size_t written = 0;
    for (const auto& element : value) {
      write_member(writer, element);
      if (++written == 1 && value.size() > 1) reserve_after_first(writer, start, value.size() - 1);
    }
    writer.end_array();
  } else if constexpr (kIsTextMap<M>) {
    writer.begin_object();
    for (const auto& [key, item] : value) {
      writer.key(key);
      write_member(writer, item);
    }
    writer.end_object();
  } else if constexpr (NamedEnum<M>) {
    writer.value(enum_name(value));
  } else if constexpr (std::is_arithmetic_v<M> || std::is_same_v<M, std::string> ||
                       std::is_same_v<M, json::JsonValue> || std::is_same_v<M, Base64Text>) {
    writer.value(value);
  } else {
    write_json(writer, value);
  }
}

}  // namespace korvelt::records
