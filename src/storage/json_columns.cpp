/*
 * Reads and writes the JSON texts held in columns, with a private parser wrapper that turns
 * malformed text into an absent value. The list reader passes that absence on, while the two
 * document readers replace it with an empty object or array.
 */
#include "storage/json_columns.h"

#include <nlohmann/json.hpp>

#include "records/json/json_writer.h"

namespace korvelt {

namespace {

std::optional<nlohmann::json> parse(std::string_view text) {
  // The last argument turns exceptions off; a syntax error then yields a discarded value.
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<std::string>> read_text_list(std::string_view json_text) {
  if (json_text == "[]") return std::vector<std::string>();  // most rows; skips the parser
  auto value = parse(json_text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(value->size());
  for (auto& element : *value) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(std::move(element.get_ref<std::string&>()));
  }
  return texts;
}

std::string write_text_list(const std::vector<std::string>& texts) {
  json::JsonWriter writer;
  writer.begin_array();
  for (const auto& text : texts) writer.value(text);
  writer.end_array();
  return writer.take();
}

// The fallback covers malformed text, not an unexpected kind of value: null or [1] is returned as
// parsed.
json::JsonValue read_json_or_empty_object(std::string_view json_text) {
  auto value = parse(json_text);
  return json::JsonValue(value ? std::move(*value) : nlohmann::json::object());
}

json::JsonValue read_json_or_empty_array(std::string_view json_text) {
  auto value = parse(json_text);
  return json::JsonValue(value ? std::move(*value) : nlohmann::json::array());
}

}  // namespace korvelt
