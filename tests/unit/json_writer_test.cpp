// Writing reply bodies: escaping, numbers, free JSON values, the record writers of the
// inventory and settings, lists and the reply-body rejection.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/inventory_record_writers.h"
#include "records/json/json_writer.h"
#include "records/json/record_writer.h"
#include "app/reply_body.h"

namespace korvelt {
namespace {

using Json = nlohmann::json;

// The kinds the inventory records do not use.
struct WriterProbe {
  // An empty optional and a NaN both come out as null.
  std::optional<double> ratio;
  double score = 0;
  std::uint64_t big = 0;
  std::int32_t delta = 0;
  // std::map iterates in byte order of its keys, so "B" is written before "b" whatever the
  // insertion order.
  std::map<std::string, std::string> env;
  json::JsonValue layout;
  std::optional<Group> group;
  std::vector<Group> groups;
  // An unset optional is written as null, but a set one holding an empty list is written as [].
  std::optional<std::vector<std::string>> names;
  std::optional<AuthMethod> method;
};

// Only declared here. The body calls write_record for this type, so it has to follow the
// descriptor below.
void write_json(json::JsonWriter& writer, const WriterProbe& probe);

}  // namespace

namespace records {
// An explicit specialization can't be placed in the unnamed namespace, so that one is closed
// before this block and reopened after it.
template <>
struct RecordDescriptor<WriterProbe> {
  static constexpr std::string_view kName = "WriterProbe";
  // The order of this tuple is the order of the keys in the output, which the exact text in
  // OtherKindsOfFields relies on.
  static constexpr std::tuple kFields{
      field("ratio", &WriterProbe::ratio),   field("score", &WriterProbe::score),
      field("big", &WriterProbe::big),       field("delta", &WriterProbe::delta),
      field("env", &WriterProbe::env),       field("layout", &WriterProbe::layout),
      field("group", &WriterProbe::group),   field("groups", &WriterProbe::groups),
      field("names", &WriterProbe::names),   field("method", &WriterProbe::method),
  };
};
}  // namespace records

namespace {

void write_json(json::JsonWriter& writer, const WriterProbe& probe) { records::write_record(writer, probe); }

// On failure this records a test failure and returns the error body, so the caller's comparison
// also prints the reason.
template <typename T>
std::string body(const T& result) {
  auto outcome = json_reply_body(result);
  EXPECT_TRUE(outcome.has_value());
  return outcome ? *outcome : outcome.error().body;
}

// A new writer for each number, so the returned text holds that number and nothing else.
std::string float_text(double number) {
  json::JsonWriter writer;
  writer.value(number);
  return writer.take();
}

TEST(RecordsJsonWriter, EscapesOnlyWhatJsonRequires) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"é 日本", "\"é 日本\""},
      {"", R"("")"},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(json::string_literal(text), written);
}

// Plain text is scanned eight bytes at a time: a byte that needs escaping is found at every
// place of a word and in the tail after the last whole word.
TEST(RecordsJsonWriter, EscapesAtEveryPlaceOfALongRun) {
  const std::vector<std::pair<char, std::string>> specials = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  for (const auto& [special, escaped] : specials) {
    // 19 bytes make two whole words and a tail of three: places 0 to 7, 8 to 15 and 16 to 18.
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text(19, 'x');
      text[at] = special;
      // For place 5 this is 5 x's, the escape, then 13 x's, which accounts for all 19 input bytes.
      const std::string expected = "\"" + std::string(at, 'x') + escaped + std::string(18 - at, 'x') + "\"";
      EXPECT_EQ(json::string_literal(text), expected) << "byte " << int(special) << " at " << at;
    }
  }
  // The bad byte follows 16 plain ones and a valid two-byte character, so the switch from the fast
  // scan to UTF-8 checking is covered as well.
  EXPECT_EQ(json::string_literal("0123456789abcdef\xC3\xA9\xFF"), "\"0123456789abcdef\xC3\xA9\xEF\xBF\xBD\"");
  // Near misses: 0x7f, the space as the lowest byte above the control range, and '!' just below
  // the quote. None of them may be escaped.
  EXPECT_EQ(json::string_literal("~~~~~~~~\x7f\x20!"), "\"~~~~~~~~\x7f !\"");
}

// Text from a server or a file is bytes; the page refuses a whole script over one that is
// not UTF-8, so each ill-formed part must come out as one U+FFFD and the rest unchanged.
TEST(RecordsJsonWriter, WritesOnlyValidUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* why;
    std::string text;
    std::string written;  // between the quotes
  };
  // A sequence that is merely cut short gives one U+FFFD: E6 97 counts as one part. Where the
  // second byte is not allowed after the lead, each byte counts alone: 80 can't follow E0, so E0
  // 80 AF gives three. Literals such as "a\xFF" "b" are split because b is a hex digit and would
  // otherwise join the escape.
  const std::vector<Case> cases = {
      {"lone 0xff", "a\xFF" "b", "a" + fffd + "b"},
      {"lone continuation", "\x80", fffd},
      {"two stray bytes", "\xFE\xFF", fffd + fffd},
      {"two-byte lead at the end", "x\xC3", "x" + fffd},
      {"three-byte sequence cut after two", "\xE6\x97" "!", fffd + "!"},
      {"four-byte sequence cut after three", "\xF0\x9F\x98", fffd},
      {"lead followed by ASCII", "\xE6" "a", fffd + "a"},
      {"high surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"low surrogate", "\xED\xBF\xBF", fffd + fffd + fffd},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"overlong NUL", "\xC1\x80", fffd + fffd},
      {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"overlong four-byte", "\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"lead byte 0xF5", "\xF5\x80", fffd + fffd},
      {"valid two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"U+FFFD itself", fffd, fffd},
  };
  for (const auto& c : cases) {
    const std::string written = json::string_literal(c.text);
    EXPECT_EQ(written, "\"" + c.written + "\"") << c.why;
    // nlohmann's parser refuses ill-formed UTF-8, so this checks the output independently of the
    // expected text.
    EXPECT_TRUE(Json::accept(written)) << c.why;
  }
}

// Keys and free values go through the same escaping.
TEST(RecordsJsonWriter, KeysAndFreeValuesAreValidUtf8Too) {
  json::JsonWriter writer;
  // The key ends in a byte that is never valid, the value in a lead byte with nothing after it.
  // Each becomes one U+FFFD.
  writer.begin_object().member("k\xFF", "v\xC3").end_object();
  EXPECT_EQ(writer.text(), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
  EXPECT_TRUE(Json::accept(writer.text()));
}

// A writer that used a call frame for each level would risk running out of stack at 200,000
// levels, so this guards against plain recursion.
TEST(RecordsJsonWriter, FreeValueNestedFarBeyondTheStackIsWritten) {
  constexpr int kDepth = 200'000;
  Json value = Json::array();
  // Each round wraps the previous value as "a". Moving it matters: copying the growing tree every
  // time would make the loop quadratic, and the copies would be deep themselves.
  for (int i = 0; i < kDepth; ++i) value = Json{{"a", std::move(value)}, {"b", i % 2 == 0}};
  json::JsonWriter writer;
  writer.free_value(value);
  const std::string& text = writer.text();
  EXPECT_EQ(text.substr(0, 6), R"({"a":{)");
  // One wrapper is 16 characters with "false". The innermost [] adds 2, and every even round
  // writes "true", one character shorter, so half the depth is subtracted: 3,200,000 + 2 - 100,000
  // = 3,100,002.
  EXPECT_EQ(text.size(), std::size_t{kDepth} * std::string(R"({"a":,"b":false})").size() + 2 - kDepth / 2);
}

TEST(RecordsJsonWriter, FloatsAreShortestAndShowTheyAreFloats) {
  // The text is the shortest that reads back as the same double, with ".0" added to whole numbers
  // so that they still look like floats. Plain notation holds at 1e15 and at 0.0001; 1e16 and 1e-7
  // use an exponent, without a plus sign or padding.
  const std::vector<std::pair<double, const char*>> cases = {
      {0.2, "0.2"},
      {1.0, "1.0"},
      {22.0, "22.0"},
      {-2.5, "-2.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {1e-7, "1e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [number, written] : cases) {
    // The text comparison is what catches a lost minus on -0.0, because the numeric check below
    // treats -0.0 and 0.0 as equal.
    EXPECT_EQ(float_text(number), written);
    // NaN and the infinities have no JSON form and are written as null, which can't be read back
    // as a double.
    if (std::isfinite(number)) {
      EXPECT_EQ(Json::parse(float_text(number)).get<double>(), number) << written;
    }
  }
}

TEST(RecordsJsonWriter, IntegersAndOptionals) {
  json::JsonWriter writer;
  // The extremes of each width are used because a detour through a narrower or signed type, or
  // through a double, would change them. An empty optional still takes its place in the array, as
  // null.
  writer.begin_array()
      .value(std::int64_t{-42})
      .value(std::uint32_t{4294967295u})
      .value(std::numeric_limits<std::int64_t>::min())
      .value(std::numeric_limits<std::uint64_t>::max())
      .value(std::optional<double>{})
      .value(std::optional<std::int64_t>{7})
      .end_array();
  EXPECT_EQ(writer.text(), "[-42,4294967295,-9223372036854775808,18446744073709551615,null,7]");
}

TEST(RecordsJsonWriter, FreeValuesSortObjectKeysByBytes) {
  // Byte order puts capitals first (A, B, a, b) and "é" last, since its first byte is 0xC3. Nested
  // objects are sorted too, arrays keep their order, and 2.0 stays a float beside the integer -3.
  const Json value = Json::parse(R"({"b":1,"é":true,"B":[2.0,-3,"x"],"a":{"z":null,"y":{}},"A":[]})");
  json::JsonWriter writer;
  writer.free_value(value);
  EXPECT_EQ(writer.text(), R"({"A":[],"B":[2.0,-3,"x"],"a":{"y":{},"z":null},"b":1,"é":true})");
}

// Sets only these five fields. The rest keep their defaults, and the next test spells those out.
Host plain_host() {
  Host host;
  host.id = "host_1";
  host.label = "web";
  host.address = "10.0.0.5";
  host.port = 22;
  host.username = "root";
  return host;
}

Group group(std::string id, std::string name) {
  Group g;
  g.id = std::move(id);
  g.name = std::move(name);
  return g;
}

// Compares the exact text, so it fixes the key order and shows that unset optionals are written as
// null, not left out. Tags are an empty list, and the default method is "password".
TEST(RecordsJsonWriter, HostWithNothingOptionalWritesEveryKeyInOrder) {
  EXPECT_EQ(body(plain_host()),
            R"({"id":"host_1","label":"web","address":"10.0.0.5","port":22,"username":"root","groupId":null,)"
            R"("tags":[],"notes":null,"authMethod":"password","keyId":null,"color":null,"proxyJumpHostId":null,)"
            R"("sortOrder":0,"createdAt":0,"updatedAt":0,"lastUsedAt":null})");
}

// Fills the optional fields and adds awkward values: the highest port, a negative sort order, and
// quotes and a line break that must come out escaped.
TEST(RecordsJsonWriter, HostWithEveryValue) {
  Host host = plain_host();
  host.id = "host_2";
  host.label = "db \"main\"";
  host.port = 65535;
  host.group_id = "group_1";
  host.tags = {"prod", "eu"};
  host.notes = "line\nbreak";
  host.auth_method = AuthMethod::kKey;
  host.key_id = "key_1";
  host.color = "#A1B2C3";
  host.proxy_jump_host_id = "host_1";
  host.sort_order = -1;
  host.created_at = 1700000000;
  host.updated_at = 1700000001;
  host.last_used_at = 1700000002;
  EXPECT_EQ(body(host),
            R"({"id":"host_2","label":"db \"main\"","address":"10.0.0.5","port":65535,"username":"root",)"
            R"("groupId":"group_1","tags":["prod","eu"],"notes":"line\nbreak","authMethod":"key",)"
            R"("keyId":"key_1","color":"#A1B2C3","proxyJumpHostId":"host_1","sortOrder":-1,)"
            R"("createdAt":1700000000,"updatedAt":1700000001,"lastUsedAt":1700000002})");
}

TEST(RecordsJsonWriter, InventoryRecords) {
  Group g = group("group_1", "prod");
  g.sort_order = 3;
  g.created_at = 1;
  g.updated_at = 2;
  EXPECT_EQ(body(g), R"({"id":"group_1","name":"prod","color":null,"sortOrder":3,"createdAt":1,"updatedAt":2})");

  Snippet snippet;
  snippet.id = "snippet_1";
  snippet.name = "ls";
  snippet.command = "ls -la";
  snippet.description = "list";
  snippet.tags = {"fs"};
  snippet.created_at = 5;
  snippet.updated_at = 6;
  EXPECT_EQ(body(snippet),
            R"({"id":"snippet_1","name":"ls","command":"ls -la","description":"list","tags":["fs"],)"
            R"("sortOrder":0,"createdAt":5,"updatedAt":6})");

  SshKey key;
  key.id = "key_1";
  key.name = "laptop";
  key.fingerprint = "SHA256:abc";
  // The enum is written as the lower-case word "ecdsa", not as a number.
  key.algorithm = KeyAlgorithm::kEcdsa;
  key.public_key = "ecdsa-sha2-nistp256 AAAA";
  key.keychain_account = "key:key_1";
  key.created_at = 9;
  // Checks the default before it is overwritten, so the "false" in the output below is known to
  // come from the assignment.
  EXPECT_TRUE(key.keychain_available);
  key.keychain_available = false;
  EXPECT_EQ(body(key),
            R"({"id":"key_1","name":"laptop","fingerprint":"SHA256:abc","algorithm":"ecdsa",)"
            R"("publicKey":"ecdsa-sha2-nistp256 AAAA","keychainAccount":"key:key_1","createdAt":9,)"
            R"("keychainAvailable":false})");

  KnownHost known;
  known.id = "kh_1";
  known.address = "db:22";
  known.algorithm = "ssh-dss";  // the server's own name, whatever it is
  known.fingerprint = "SHA256:x";
  known.key_type = "ssh-dss";
  known.first_seen_at = 1;
  known.last_seen_at = 2;
  EXPECT_EQ(body(known),
            R"({"id":"kh_1","address":"db:22","algorithm":"ssh-dss","fingerprint":"SHA256:x",)"
            R"("keyType":"ssh-dss","firstSeenAt":1,"lastSeenAt":2})");

  // Only the version is set; desktopShell is true by default.
  BuildInfo info;
  info.version = "1.1.0";
  EXPECT_EQ(body(info), R"({"version":"1.1.0","desktopShell":true})");
}

TEST(RecordsJsonWriter, FreshSettings) {
  Settings settings;
  settings.id = "default";
  settings.theme = "dark";
  settings.font_family = "JetBrains Mono";
  settings.font_size = 14;
  settings.cursor_style = "block";
  // The largest 32-bit unsigned value; going through a signed 32-bit type would turn it into -1.
  settings.scrollback = 4294967295u;
  settings.default_port = 22;
  settings.confirm_disconnect = true;
  settings.auto_update = true;
  // The telemetry, restoreTabs, reconnectEnabled and deployEnabled values come from the struct's
  // own defaults, as none of them is set above.
  EXPECT_EQ(body(settings),
            R"({"id":"default","theme":"dark","fontFamily":"JetBrains Mono","fontSize":14,"cursorStyle":"block",)"
            R"("scrollback":4294967295,"defaultPort":22,"defaultUser":null,"confirmDisconnect":true,)"
            R"("autoUpdate":true,"telemetry":false,"localShell":null,"restoreTabs":true,)"
            R"("reconnectEnabled":true,"deployEnabled":true})");
}

TEST(RecordsJsonWriter, ListAndPlainReplies) {
  EXPECT_EQ(body(std::vector<Host>{}), "[]");
  EXPECT_EQ(body(std::vector<Group>{group("g1", "a"), group("g2", "b")}),
            R"([{"id":"g1","name":"a","color":null,"sortOrder":0,"createdAt":0,"updatedAt":0},)"
            R"({"id":"g2","name":"b","color":null,"sortOrder":0,"createdAt":0,"updatedAt":0}])");
  // A plain string result is still a JSON value, so the body carries the quotes.
  EXPECT_EQ(body(std::string("Desktop bridge is ready.")), R"("Desktop bridge is ready.")");
  EXPECT_EQ(body(std::vector<std::string>{"gpt", "claude"}), R"(["gpt","claude"])");
  // A reply without a result is the text null rather than an empty body, so it can still be
  // parsed.
  EXPECT_EQ(null_reply_body().value(), "null");
}

TEST(RecordsJsonWriter, OtherKindsOfFields) {
  WriterProbe probe;
  // An untouched probe shows the empty form of each kind: null for optionals and free values, {}
  // for the map, [] for the plain list, 0.0 for the double.
  EXPECT_EQ(body(probe),
            R"({"ratio":null,"score":0.0,"big":0,"delta":0,"env":{},"layout":null,"group":null,"groups":[],)"
            R"("names":null,"method":null})");

  // The optional is set here, but NaN can't be written, so the output matches an empty one.
  probe.ratio = std::numeric_limits<double>::quiet_NaN();
  probe.score = 2.0;
  probe.big = std::numeric_limits<std::uint64_t>::max();
  probe.delta = -7;
  probe.env = {{"b", "2"}, {"B", "1"}};
  // Parsed with "split" first but written with "panes" first, since free values sort their keys
  // while record fields keep the descriptor's order.
  probe.layout = json::JsonValue(Json::parse(R"({"split":"v","panes":[{"w":0.5}]})"));
  probe.group = group("g", "n");
  probe.groups = {group("h", "m")};
  // Set but empty, so it must give [] where the untouched probe gave null.
  probe.names = std::vector<std::string>{};
  probe.method = AuthMethod::kAgent;
  EXPECT_EQ(body(probe),
            R"({"ratio":null,"score":2.0,"big":18446744073709551615,"delta":-7,"env":{"B":"1","b":"2"},)"
            R"("layout":{"panes":[{"w":0.5}],"split":"v"},)"
            R"("group":{"id":"g","name":"n","color":null,"sortOrder":0,"createdAt":0,"updatedAt":0},)"
            R"("groups":[{"id":"h","name":"m","color":null,"sortOrder":0,"createdAt":0,"updatedAt":0}],)"
            R"("names":[],"method":"agent"})");
}

TEST(RecordsJsonWriter, UnwritableValueRejectsWithJsonError) {
  WriterProbe probe;
  // nlohmann can hold binary data in memory, but JSON has no form for it, so the writer has to
  // fail. Here the value sits inside a record, so the failure must travel out through write_record
  // to the reply.
  probe.layout = json::JsonValue(Json::binary({1, 2, 3}));
  const auto outcome = json_reply_body(probe);
  // ASSERT stops the test here, because error() may only be read when there is no value.
  ASSERT_FALSE(outcome.has_value());
  // The error body is itself a JSON string, so it is parsed before the message is compared.
  EXPECT_EQ(Json::parse(outcome.error().body).get<std::string>(), "JSON error: cannot write a binary value as JSON");
}

}  // namespace
}  // namespace korvelt
