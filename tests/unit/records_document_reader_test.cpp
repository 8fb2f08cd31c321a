// Reading documents straight from text: members in text order, repeated fields, trailing
// text, nesting depth, text faults and the line and column every failure ends with.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/json/document_reader_impl.h"
#include "records/json/json_value.h"

namespace korvelt {
namespace {

// Feeds JSON text to read_document and compares the record, or the failure's exact text and kind,
// with literal expectations. The probe record is described by its RecordDescriptor, and
// read_document_value connects it to the shared record reader. Most failures go through tables of
// cases in which an empty message means the text must read. Other tests read free JSON values and
// plain lists through the same entry point.
struct DocProbe {
  std::string name;
  std::optional<std::uint32_t> count;
  std::vector<std::string> tags;
  bool flag = true;
  std::map<std::string, std::string> labels;
};

// Declared beside the record so that argument-dependent lookup can find it. The body comes after
// the descriptor, because a template specialisation must be declared before anything would
// instantiate it.
ReadStatus read_document_value(const records::DocumentNode& node, DocProbe& out);

}  // namespace

namespace records {
template <>
struct RecordDescriptor<DocProbe> {
  static constexpr std::string_view kName = "DocProbe";
  // The order here is the order of the array form: `["n",7,["t"]]` fills name, count and tags. The
  // entry count also shows up in messages as "with 5 elements", so adding a field changes those
  // expectations.
  static constexpr std::tuple kFields{
      field("name", &DocProbe::name),
      field("count", &DocProbe::count),
      field("tags", &DocProbe::tags, kByDefault),
      field("flag", &DocProbe::flag, defaults_to(true)),
      field("labels", &DocProbe::labels, kByDefault),
  };
};
}  // namespace records

namespace {

ReadStatus read_document_value(const records::DocumentNode& node, DocProbe& out) { return records::read_record(node, out); }

template <typename T>
std::string document_error(const std::string& text) {
  auto read = read_document<T>(text);
  return read ? std::string() : read.error().text;
}

constexpr auto kMalformed = DocumentError::Kind::kMalformed;
constexpr auto kMismatch = DocumentError::Kind::kMismatch;

// Rows that leave out the kind expect a mismatch, so a text fault has to name kMalformed. The kind
// is ignored when the text reads.
struct Case {
  const char* why;
  std::string text;
  std::string message;  // empty: the text reads
  DocumentError::Kind kind = kMismatch;
};

void expect_probe_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto read = read_document<DocProbe>(c.text);
    EXPECT_EQ(read ? std::string() : read.error().text, c.message) << c.why << ": " << c.text;
    // Calling error() on a result that holds a value is undefined, hence the guard.
    if (!read) {
      EXPECT_EQ(read.error().kind, c.kind) << c.why << ": " << c.text;
    }
  }
}

TEST(RecordsDocumentReader, ReadsMembersInTextOrderWithDefaults) {
  // The labels come before the name although the descriptor lists them later, and the unknown `x`
  // is skipped with its nested content. White space on both sides is accepted.
  const auto probe = read_document<DocProbe>(" \n{\"labels\":{\"b\":\"1\",\"a\":\"2\",\"b\":\"3\"},\"name\":\"n\",\"x\":{\"y\":[1,{}]}}\r\n\t");
  ASSERT_TRUE(probe.has_value()) << probe.error().text;
  EXPECT_EQ(probe->name, "n");
  EXPECT_FALSE(probe->count.has_value());
  EXPECT_TRUE(probe->tags.empty());
  EXPECT_TRUE(probe->flag);
  EXPECT_EQ(probe->labels, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));  // a map keeps the last

  const auto positional = read_document<DocProbe>(R"(["n",7,["t"]])");
  ASSERT_TRUE(positional.has_value()) << positional.error().text;
  EXPECT_EQ(positional->count, 7u);
  EXPECT_EQ(positional->tags, std::vector<std::string>{"t"});
}

TEST(RecordsDocumentReader, FieldFaultsArePlacedWhereReadingStopped) {
  // A column is the number of characters consumed on the line. In `{"name":5}` the 5 is character
  // 9 and has been read, giving column 9. A container of the wrong kind is refused before its
  // bracket is consumed: in `{"name":"a","tags":{}}` the brace is character 20, but the message
  // says 19. A default covers an absent field, not a null one.
  expect_probe_cases({
      {"repeated field, placed after its second key", R"({"name":"a","name":"b"})",
       "duplicate field `name` at line 1 column 18"},
      {"repeat found before the later value is looked at", R"({"name":"a","name":5})",
       "duplicate field `name` at line 1 column 18"},
      {"wrong scalar, placed after it", R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"wrong container, placed at its bracket", R"({"name":"a","tags":{}})",
       "invalid type: map, expected a sequence at line 1 column 19"},
      {"float for an integer", R"({"name":"a","count":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
      {"integer out of range", R"({"name":"a","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {"null for a defaulted boolean", R"({"name":"a","flag":null})",
       "invalid type: null, expected a boolean at line 1 column 23"},
      {"missing field, placed after the closing brace", "{ }", "missing field `name` at line 1 column 3"},
      {"the first fault in text order wins", R"({"count":"x","name":5})",
       "invalid type: string \"x\", expected u32 at line 1 column 12"},
      {"lines and columns count from the last line break", "{\n  \"name\": 7\n}",
       "invalid type: integer `7`, expected a string at line 2 column 11"},
      {"a whole record of the wrong kind", R"("x")", "invalid type: string \"x\", expected struct DocProbe at line 1 column 3"},
  });
}

TEST(RecordsDocumentReader, PositionalFormCountsElements) {
  // Only trailing fields with a default may be left off, so `["a",null]` reads while `["a"]` fails
  // for want of count. An extra element is reported as trailing characters, yet its kind stays a
  // mismatch, unlike text after the document.
  expect_probe_cases({
      {"an optional field still needs its element", R"(["a"])",
       "invalid length 1, expected struct DocProbe with 5 elements at line 1 column 5"},
      {"defaults may be left off the end", R"(["a",null])", ""},
      {"one element too many", R"(["a",null,[],true,{},1])", "trailing characters at line 1 column 22"},
      {"empty", "[]", "invalid length 0, expected struct DocProbe with 5 elements at line 1 column 2"},
  });
}

TEST(RecordsDocumentReader, TextFaults) {
  // Whichever fault comes first in the text wins. In `{"name":5,` the wrong type is met before the
  // text ends, so the kind is a mismatch. A missing field is known only at the closing brace, so
  // in `{"count":1,"tags":["a",` the end of text is reported instead.
  expect_probe_cases({
      {"empty text", "", "EOF while parsing a value at line 1 column 0", kMalformed},
      {"only white space", " \n ", "EOF while parsing a value at line 2 column 1", kMalformed},
      {"text after the document", R"({"name":"a"} x)", "trailing characters at line 1 column 14", kMalformed},
      {"a second document", R"({"name":"a"}{})", "trailing characters at line 1 column 13", kMalformed},
      {"object cut short", R"({"name":"a")", "EOF while parsing an object at line 1 column 11", kMalformed},
      {"value cut short", R"({"name":)", "EOF while parsing a value at line 1 column 8", kMalformed},
      {"string cut short", R"({"name":"a)", "EOF while parsing a string at line 1 column 10", kMalformed},
      {"trailing comma", R"({"name":"a",})", "trailing comma at line 1 column 13", kMalformed},
      {"missing comma", R"({"name":"a" "count":1})", "expected `,` or `}` at line 1 column 13", kMalformed},
      {"missing colon", R"({"name" "a"})", "expected `:` at line 1 column 9", kMalformed},
      {"key not a string", R"({name:"a"})", "key must be a string at line 1 column 2", kMalformed},
      {"bad literal", R"({"name":tru})", "expected ident at line 1 column 12", kMalformed},
      {"raw control character", "{\"name\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11", kMalformed},
      {"byte-order mark", "\xEF\xBB\xBF{\"name\":\"a\"}", "expected value at line 1 column 1", kMalformed},
      {"a bad value before the text breaks off", R"({"name":5,)", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"a repeat before the text breaks off", R"({"name":"a","name":)", "duplicate field `name` at line 1 column 18"},
      {"the break is met before a missing field", R"({"count":1,"tags":["a",)",
       "EOF while parsing a value at line 1 column 23", kMalformed},
      {"a skipped value must be well formed", R"({"name":"a","x":[1,})", "trailing comma at line 1 column 20", kMalformed},
  });
}

TEST(RecordsDocumentReader, NestingStopsAfter128Levels) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto deepest = read_document<json::JsonValue>(nested(128));
  ASSERT_TRUE(deepest.has_value()) << deepest.error().text;
  EXPECT_EQ(document_error<json::JsonValue>(nested(129)), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(read_document<json::JsonValue>(nested(129)).error().kind, kMalformed);
  // The object is level 1, so the 128th bracket opens level 129. It follows the five characters
  // `{"a":`, which gives column 133.
  EXPECT_EQ(document_error<json::JsonValue>("{\"a\":" + nested(128) + "}"), "recursion limit exceeded at line 1 column 133");
}

TEST(RecordsDocumentReader, FreeValuesAndPlainKinds) {
  // A repeated key in a free value is no fault: the last one stays, whereas a record refuses the
  // repeat.
  const auto value = read_document<json::JsonValue>(R"({"b":1,"a":[true,null],"b":2})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->get(), nlohmann::json::parse(R"({"a":[true,null],"b":2})"));

  const auto list = read_document<std::vector<std::string>>(" [\"a\",\"\",\"a\"] ");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "", "a"}));
  EXPECT_EQ(document_error<std::vector<std::string>>("[\"a\",1]"), "invalid type: integer `1`, expected a string at line 1 column 6");
  EXPECT_EQ(document_error<std::vector<std::string>>("null"), "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(document_error<std::vector<std::string>>("[] []"), "trailing characters at line 1 column 4");
}

}  // namespace

// Instantiates the reader for the probe here, since no other source file can name a type from an
// unnamed namespace. The template argument is deduced from the return type.
template std::expected<DocProbe, DocumentError> read_document(std::string_view);

}  // namespace korvelt
