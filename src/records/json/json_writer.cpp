#include "records/json/json_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/utf8.h"

namespace korvelt::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes written as they are inside a string literal: printable ASCII but the quote and the
// backslash.
constexpr auto kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x80; ++byte) plain[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
  return plain;
}();

// True when one of the eight bytes of `word` is not plain: below 0x20, above 0x7f, a quote
// or a backslash.
constexpr bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return ((word | ((word - kOnes * 0x20) & ~word)) & kHigh) != 0 || has_zero(word ^ (kOnes * '"')) != 0 ||
         has_zero(word ^ (kOnes * '\\')) != 0;
}

// The end of the run of plain bytes from `at`, eight at a time while it lasts.
std::size_t plain_run(std::string_view text, std::size_t at) {
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (has_special_byte(word)) break;
    at += 8;
  }
  while (at < text.size() && kPlainBytes[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

// Appends `before`, `text` and `after` in one write, for a `text` that needs no escaping.
void append_framed(std::string& out, std::string_view before, std::string_view text, std::string_view after) {
  const std::size_t at = out.size();
  const std::size_t total = at + before.size() + text.size() + after.size();
  // The size handed to the callback may exceed the one asked for (libstdc++ 12): only
  // `total` counts.
  out.resize_and_overwrite(total, [&](char* buffer, std::size_t) {
    char* next = buffer + at;
    for (char ch : before) *next++ = ch;
    if (!text.empty()) std::memcpy(next, text.data(), text.size());
    next += text.size();
    for (char ch : after) *next++ = ch;
    return total;
  });
}

template <typename Integer>
void append_integer(std::string& out, Integer number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  append_framed(out, {}, std::string_view(digits, static_cast<std::size_t>(end - digits)), {});
}

// The escaping part of append_string, from the first byte that needs it.
void append_escaped(std::string& out, std::string_view text, std::size_t at) {
  static constexpr char kHex[] = "0123456789abcdef";
  while (at < text.size()) {
    const char ch = text[at];
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80) {
      const Utf8Sequence sequence = utf8_sequence_at(text.substr(at));
      if (sequence.valid) {
        out.append(text, at, sequence.length);
      } else {
        out += kReplacement;
      }
      at += sequence.length;
    } else {
      ++at;
      switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0f]);
      }
    }
    // Plain characters go in runs: most texts are nothing else.
    const std::size_t plain = plain_run(text, at);
    out.append(text, at, plain - at);
    at = plain;
  }
}

// Appends `text` as a string literal between `before` and `after`.
void append_string_framed(std::string& out, std::string_view before, std::string_view text, std::string_view after) {
  const std::size_t plain = plain_run(text, 0);
  if (plain == text.size()) return append_framed(out, before, text, after);
  append_framed(out, before, text.substr(0, plain), {});
  append_escaped(out, text, plain);
  append_framed(out, {}, {}, after);
}

}  // namespace

// Bytes that do not form UTF-8 become U+FFFD, so every text written is valid for any
// reader of the result (the page refuses a whole script over one stray byte).
void append_string(std::string& out, std::string_view text) { append_string_framed(out, "\"", text, "\""); }

namespace {

// Lays out the significant `digits` of d.ddd x 10^exponent.
void append_digits(std::string& out, const std::string& digits, int exponent) {
  if (exponent < -5 || exponent >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out.push_back('.');
      out.append(digits, whole);
    }
  }
}

}  // namespace

namespace {

// The shortest round-trip digits come from to_chars ("-2.2e+01"); the layout is ours.
template <typename Float>
void append_shortest(std::string& out, Float number) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char ch : mantissa) {
    if (ch != '.') digits.push_back(ch);
  }
  append_digits(out, digits, exponent);
}

}  // namespace

void append_float(std::string& out, double number) { append_shortest(out, number); }
void append_float(std::string& out, float number) { append_shortest(out, number); }

std::string string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (need_comma_) out_.push_back(',');
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  append_string_framed(out_, need_comma_ ? std::string_view(",\"") : std::string_view("\""), name, "\":");
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::field_key(std::string_view name) {
  append_framed(out_, need_comma_ ? std::string_view(",\"") : std::string_view("\""), name, "\":");
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  append_string(out_, text);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(const Base64Text& text) {
  before_value();
  out_.reserve(out_.size() + text.text().size() + 3);
  out_.push_back('"');
  out_ += text.text();
  out_.push_back('"');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  before_value();
  append_integer(out_, number);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
  before_value();
  append_integer(out_, number);
  need_comma_ = true;
  return *this;
}

namespace {

// A float that is not finite has no JSON form and is written as null.
template <typename Float>
void append_float_or_null(std::string& out, Float number) {
  if (std::isfinite(number)) {
    append_float(out, number);
  } else {
    out += "null";
  }
}

}  // namespace

JsonWriter& JsonWriter::value(double number) {
  before_value();
  append_float_or_null(out_, number);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(float number) {
  before_value();
  append_float_or_null(out_, number);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  need_comma_ = true;
  return *this;
}

namespace {

// A container being written by free_value: the next element or member to write.
struct OpenContainer {
  const nlohmann::json* node;
  std::size_t next_element = 0;
  nlohmann::json::object_t::const_iterator next_member{};
};

}  // namespace

// Walks with a stack of its own, so a value nested however deep cannot exhaust the
// thread's stack.
JsonWriter& JsonWriter::free_value(const nlohmann::json& item) {
  std::vector<OpenContainer> open;
  const auto write_one = [&](const nlohmann::json& node) {
    using Type = nlohmann::json::value_t;
    switch (node.type()) {
      case Type::null: null(); return;
      case Type::boolean: value(node.get<bool>()); return;
      case Type::number_integer: value(node.get<std::int64_t>()); return;
      case Type::number_unsigned: value(node.get<std::uint64_t>()); return;
      case Type::number_float: value(node.get<double>()); return;
      case Type::string: value(node.get_ref<const std::string&>()); return;
      case Type::array:
        begin_array();
        open.push_back(OpenContainer{&node});
        return;
      case Type::object:
        // The object keeps its members in a std::map: ascending byte order already.
        begin_object();
        open.push_back(OpenContainer{&node, 0, node.get_ref<const nlohmann::json::object_t&>().begin()});
        return;
      case Type::binary:
      case Type::discarded: break;
    }
    throw JsonWriteError("cannot write a " + std::string(node.type_name()) + " value as JSON");
  };
  write_one(item);
  while (!open.empty()) {
    OpenContainer& top = open.back();
    if (top.node->is_array()) {
      if (top.next_element == top.node->size()) {
        open.pop_back();
        end_array();
        continue;
      }
      write_one((*top.node)[top.next_element++]);
      continue;
    }
    if (top.next_member == top.node->get_ref<const nlohmann::json::object_t&>().end()) {
      open.pop_back();
      end_object();
      continue;
    }
    const auto member = top.next_member++;
    key(member->first);
    write_one(member->second);
  }
  return *this;
}

void JsonWriter::reserve_values(std::size_t each, std::size_t count, std::size_t most) {
  const std::size_t quarter_more = each + each / 4 + 1;
  reserve_more(count > most / quarter_more ? most : quarter_more * count);
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  need_comma_ = true;
  return *this;
}

}  // namespace korvelt::json
