#pragma once
// The table-driven readers behind every record's read_json: a record given as a JSON
// object (keys visited in the parsed object's ascending byte order, unknown keys skipped,
// the first missing required field in declaration order reported) or as a JSON array of
// its field values in declaration order. Internal to the reader sources; pure functions.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "records/enum_names.h"
#include "records/fields/field_table.h"
#include "records/json/reader_messages.h"
#include "records/json/value_reader.h"

namespace korvelt::records {

template <typename T>
inline constexpr bool kIsVector = false;
template <typename T, typename A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;

// Reads an enumeration from its name, or from an object whose single key is the name
// and whose value is null; `index` is the position of the name in `names`.
ReadStatus read_enum_index(const nlohmann::json& value, std::span<const std::string_view> names,
                           std::size_t& index);

template <typename M>
ReadStatus read_member(const nlohmann::json& value, M& out);

template <DescribedRecord R>
ReadStatus read_record(const nlohmann::json& value, R& out);

template <typename R, typename M, typename F>
ReadStatus read_field(const Field<R, M, F>& field, const nlohmann::json& value, R& record) {
  if (field.null_as_empty && value.is_null()) {
    record.*field.member = M{};
    return {};
  }
  return read_member(value, record.*field.member);
}

template <DescribedRecord R>
ReadStatus read_record_object(const nlohmann::json& object, R& record) {
  std::array<bool, kFieldCount<R>> seen{};
  for (const auto& [key, value] : object.get_ref<const nlohmann::json::object_t&>()) {
    ReadStatus status;
    for_each_field<R>([&](const auto& field, std::size_t index) {
      if (field.key != key) return true;
      status = read_field(field, value, record);
      seen[index] = true;
      return false;
    });
    if (!status) return status;
  }
  ReadStatus status;
  for_each_field<R>([&](const auto& field, std::size_t index) {
    if (seen[index]) return true;
    switch (field.when_missing) {
      case WhenMissing::kRequired: status = missing_field(field.key); return false;
      case WhenMissing::kDefault: field.apply_default(record); return true;
      case WhenMissing::kAbsent: return true;
    }
    return true;
  });
  return status;
}

template <DescribedRecord R>
ReadStatus read_record_array(const nlohmann::json& array, R& record) {
  const std::size_t length = array.size();
  std::size_t cursor = 0;
  ReadStatus status;
  for_each_field<R>([&](const auto& field, std::size_t index) {
    if (cursor == length) {
      // Past the end only defaults can fill in; the first field without one is reported.
      if (field.when_missing == WhenMissing::kDefault) {
        field.apply_default(record);
        return true;
      }
      status = invalid_length(index, positional_expected(RecordDescriptor<R>::kName, kFieldCount<R>));
      return false;
    }
    status = read_field(field, array[cursor++], record);
    return status.has_value();
  });
  if (!status) return status;
  if (cursor < length) return invalid_length(length, kFewerElements);
  return {};
}

// A record given as an object or an array; the record is replaced only when the read succeeds.
template <DescribedRecord R>
ReadStatus read_record(const nlohmann::json& value, R& out) {
  R record{};
  ReadStatus status;
  if (value.is_object()) {
    status = read_record_object(value, record);
  } else if (value.is_array()) {
    status = read_record_array(value, record);
  } else {
    return invalid_type(value, struct_expected(RecordDescriptor<R>::kName));
  }
  if (status) out = std::move(record);
  return status;
}

template <typename T>
ReadStatus read_list(const nlohmann::json& value, std::vector<T>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<T> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    if (auto status = read_member(element, list.emplace_back()); !status) return status;
  }
  out = std::move(list);
  return {};
}

template <NamedEnum E>
ReadStatus read_enum(const nlohmann::json& value, E& out) {
  std::size_t index = 0;
  auto status = read_enum_index(value, EnumNames<E>::kNames, index);
  if (status) out = static_cast<E>(index);
  return status;
}

// The kind of a member follows from its type (see field_table.h). A record member is
// always read through its read_json overload (which calls read_record beside its table),
// so this template means the same in every source file.
template <typename M>
ReadStatus read_member(const nlohmann::json& value, M& out) {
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
  } else if constexpr (NamedEnum<M>) {
    return read_enum(value, out);
  } else {
    return read_json(value, out);
  }
}

}  // namespace korvelt::records
