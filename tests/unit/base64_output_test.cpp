// Terminal output travels as Base64 inside event JSON: the encoder against the RFC 4648
// vectors and the strict decoder at every length modulo 3, and the payload written without
// escaping gives the text the escaping writer gives.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/event_sink.h"
#include "base/base64.h"
#include "records/json/json_writer.h"
#include "records/local_pty_record_writers.h"
#include "records/session_record_json.h"
#include "services/terminal/event_relay.h"

namespace korvelt {
namespace {

// Every byte value, in an order that puts each next to many others.
std::string mixed_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(i < 256 ? i : state >> 16);
  }
  return bytes;
}

TEST(Base64OutputTest, EncodesTheStandardVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xef\xbe", "++++"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
      {"\x03\xe0", "A+A="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
    EXPECT_EQ(Base64Text::encode(c.bytes).text(), c.text) << c.text;
  }
}

TEST(Base64OutputTest, RoundTripsAtEveryLengthModuloThree) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 300; ++size) sizes.push_back(size);
  for (std::size_t size : {262141u, 262142u, 262143u, 262144u}) sizes.push_back(size);
  for (std::size_t size : sizes) {
    const std::string bytes = mixed_bytes(size);
    const std::string text = base64_encode(bytes);
    ASSERT_EQ(text.size(), (size + 2) / 3 * 4) << size;
    const std::size_t padding = size % 3 == 0 ? 0 : 3 - size % 3;
    EXPECT_EQ(text.find('='), padding == 0 ? std::string::npos : text.size() - padding) << size;
    EXPECT_EQ(base64_decode_strict(text), bytes) << size;
  }
}

TEST(Base64OutputTest, PayloadsAreWrittenAsTheEscapingWriterWritesTheirText) {
  for (std::size_t size : {0u, 1u, 2u, 3u, 255u, 256u, 65537u}) {
    const std::string bytes = mixed_bytes(size);
    const std::string text = base64_encode(bytes);
    const std::string data = json::string_literal(text);
    EXPECT_EQ(event_payload(SshDataEvent{"s-1", Base64Text::encode(bytes)}), R"({"sessionId":"s-1","data":)" + data + "}")
        << size;
    EXPECT_EQ(event_payload(LocalDataEvent{"t\"1", Base64Text::encode(bytes)}), R"({"sessionId":"t\"1","data":)" + data + "}")
        << size;
    // What a sink that takes no bytes is given for output: the same payload.
    EXPECT_EQ(output_event_payload("t\"1", bytes), event_payload(LocalDataEvent{"t\"1", Base64Text::encode(bytes)}))
        << size;

    json::JsonWriter escaped;
    escaped.begin_array().value(text).value(text).begin_object().member("a", text).member("b", 1).end_object().end_array();
    json::JsonWriter direct;
    const Base64Text payload = Base64Text::encode(bytes);
    direct.begin_array().value(payload).value(payload).begin_object().member("a", payload).member("b", 1).end_object().end_array();
    EXPECT_EQ(direct.text(), escaped.text()) << size;
  }
}

}  // namespace
}  // namespace korvelt
