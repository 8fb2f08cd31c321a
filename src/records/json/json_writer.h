#pragma once
// The one JSON writer: compact output appended straight into a text buffer, with the
// escaping the bridge and stored documents rely on (only what JSON requires; UTF-8, "/"
// and DEL are written as they are, bytes that are not UTF-8 as U+FFFD). Not thread-safe;
// one writer per reply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/base64.h"
#include "records/json/json_value.h"

namespace korvelt::json {

// Appends `text` as a JSON string literal, quotes included; each ill-formed UTF-8
// sequence (stray byte, truncated, overlong, surrogate, beyond U+10FFFF) becomes U+FFFD.
void append_string(std::string& out, std::string_view text);

// Appends a finite `number` in its shortest form that reads back exactly: plain decimals
// from 1e-5 up to 1e16 (a whole number keeps ".0": 22.0), otherwise an exponent without
// "+" or leading zeros (1.5e300, 1e-7).
void append_float(std::string& out, double number);
// The same for a 32-bit float, whose shortest form is its own (0.2, not 0.20000000298023224).
void append_float(std::string& out, float number);

// Thrown when a value has no JSON text (a binary value inside a free JSON value); the
// reply body turns it into the "JSON error: " rejection.
class JsonWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(128); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // Writes the key of the next member (comma handled).
  JsonWriter& key(std::string_view name);
  // The key of a record's field: a plain identifier (checked where the field table is
  // made), written without the escaping scan.
  JsonWriter& field_key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  // Base64 needs no escaping: appended as it is, in quotes.
  JsonWriter& value(const Base64Text& text);
  JsonWriter& value(bool flag);
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(std::uint64_t number);
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(unsigned number) { return value(static_cast<std::uint64_t>(number)); }
  JsonWriter& value(double number);
  JsonWriter& value(float number);
  JsonWriter& null();
  // A free JSON value, members of every object in ascending byte order of their keys, at
  // any depth (no recursion). Throws JsonWriteError for a binary value.
  JsonWriter& free_value(const nlohmann::json& item);
  JsonWriter& value(const JsonValue& item) { return free_value(item.get()); }
  // Appends already-written JSON text as one value.
  JsonWriter& raw(std::string_view json_text);

  template <typename T>
  JsonWriter& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }

  template <typename T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  // Drops what was written from `size` on; the next value still follows a comma if the one
  // dropped did.
  void truncate(std::size_t size) {
    if (size < out_.size()) out_.resize(size);
  }
  // Makes room for `bytes` more without changing what is written.
  void reserve_more(std::size_t bytes) { out_.reserve(out_.size() + bytes); }
  // Room for `count` more values of about `each` bytes and a quarter more, at most `most`
  // bytes: a long list fills one buffer instead of being copied at each doubling, and a first
  // value far larger than the rest asks for no more than `most`.
  void reserve_values(std::size_t each, std::size_t count, std::size_t most);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  // True when the next value/key at the current level needs a leading comma.
  bool need_comma_ = false;
  bool after_key_ = false;
};

// A JSON string value on its own ("\"text\""), as used for text replies and rejections.
std::string string_literal(std::string_view text);

}  // namespace korvelt::json
