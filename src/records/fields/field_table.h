#pragma once
// The one declaration of a record's JSON shape: its name in messages and its fields in
// declaration order, each with its camelCase key, its member and what a missing value
// becomes. The object reader, the positional (array) reader and the writer all walk the
// same table, so the three cannot drift apart. Tables are constexpr data.
//
//   template <> struct RecordDescriptor<GroupInput> {
//     static constexpr std::string_view kName = "GroupInput";
//     static constexpr std::tuple kFields{field("name", &GroupInput::name),
//                                         field("color", &GroupInput::color)};
//   };
//   ReadStatus read_json(const nlohmann::json& v, GroupInput& out) { return records::read_record(v, out); }
//
// The table stays in the source file that defines the record's read_json / write_json
// overloads (an internal header when one record is both read and written); everything
// else, nested records included, goes through those overloads.
//
// The kind of a field follows from its member type: std::string, bool, std::uint16_t,
// std::uint32_t, std::uint64_t, std::int64_t, double, float and Base64Text (these three
// written only), a NamedEnum, a described record, json::JsonValue, std::vector of any of
// these, std::map from std::string to any of these, and std::optional of any of these (null
// reads as absent).
// A record that is also read from text (a stored document) defines read_document_value
// beside read_json, from the same table.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace korvelt::records {

enum class WhenMissing : unsigned char {
  kRequired,  // object form: "missing field"; array form: the length failure
  kAbsent,    // an optional member: absent in the object form, but the array must hold it
  kDefault,   // either form: the field takes its default
};

struct NoFallback {};

template <typename R, typename M, typename F = NoFallback>
struct Field {
  std::string_view key;
  M R::*member;
  WhenMissing when_missing;
  bool null_as_empty = false;
  F fallback{};

  void apply_default(R& record) const {
    if constexpr (std::is_same_v<F, NoFallback>) {
      record.*member = M{};
    } else {
      record.*member = M(fallback);
    }
  }
};

// Third argument of field(): the default is the value-initialised member (an empty list,
// false, absent).
struct ByDefault {};
inline constexpr ByDefault kByDefault{};

// Third argument of field() for a list: null and a missing value both give the empty list.
struct NullAsEmpty {};
inline constexpr NullAsEmpty kNullAsEmpty{};

// Third argument of field(): a fixed default such as true or "127.0.0.1".
template <typename V>
struct DefaultsTo {
  V value;
};
template <typename V>
constexpr DefaultsTo<V> defaults_to(V value) {
  return {value};
}

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// A field's key is written as it is, without escaping: ASCII letters, digits and '_' only.
// The tables are constant, so a key of any other form fails the build.
constexpr std::string_view plain_field_key(std::string_view key) {
  for (char ch : key) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!plain) throw std::invalid_argument("a field key must be a plain identifier");
  }
  return key;
}

// Required, or absent when the member is std::optional.
template <typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {plain_field_key(key), member, kIsOptional<M> ? WhenMissing::kAbsent : WhenMissing::kRequired};
}

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member, ByDefault) {
  return {plain_field_key(key), member, WhenMissing::kDefault};
}

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member, NullAsEmpty) {
  return {plain_field_key(key), member, WhenMissing::kDefault, true};
}

template <typename R, typename M, typename V>
constexpr Field<R, M, V> field(std::string_view key, M R::*member, DefaultsTo<V> fallback) {
  return {plain_field_key(key), member, WhenMissing::kDefault, false, fallback.value};
}

// Specialised once per record, beside the code that reads or writes it.
template <typename R>
struct RecordDescriptor;

template <typename R>
concept DescribedRecord = requires {
  RecordDescriptor<R>::kName;
  RecordDescriptor<R>::kFields;
};

template <DescribedRecord R>
inline constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordDescriptor<R>::kFields)>>;

// Calls visit(field, index) for each field in declaration order until it returns false.
template <DescribedRecord R, typename Visit>
constexpr bool for_each_field(Visit&& visit) {
  return std::apply(
      [&](const auto&... fields) {
        std::size_t index = 0;
        return (visit(fields, index++) && ...);
      },
      RecordDescriptor<R>::kFields);
}

}  // namespace korvelt::records
