// Reading command arguments into input records: kinds, messages, key order, missing-field
// order, defaults, enumeration forms and the positional (array) form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/event_sink.h"
#include "app/argument_reader.h"
#include "records/inventory_input_readers.h"
#include "records/json/reader_messages.h"
#include "records/json/record_reader.h"
#include "tests/unit/record_reading.h"

namespace korvelt {
namespace {

using Json = nlohmann::json;

// Records that exercise the kinds the inventory inputs do not use.
enum class Side { kLocal, kSsh };

// Mixes members that are optional, defaulted, nested, free JSON and enumerated, so that one record
// can test how each kind treats an absent key, a null and a value of the wrong type. No member is
// required in the object form: an empty object reads successfully.
struct KindsProbe {
  std::optional<std::uint32_t> budget;
  std::optional<std::int64_t> limit;
  std::uint64_t size = 0;
  std::map<std::string, std::string> env;
  std::optional<std::map<std::string, std::string>> labels;
  std::vector<std::string> aliases;
  std::optional<GroupInput> group;
  std::vector<GroupInput> groups;
  json::JsonValue layout;
  std::optional<json::JsonValue> extra;
  std::string bind_host;
  Side side = Side::kLocal;
  std::optional<bool> verbose;
};

// The smallest record, used for the singular wording "with 1 element" and for the surplus check
// just past a single field.
struct OneField {
  std::string name;
};

// Declared here but defined after the descriptors below, because the definitions instantiate
// read_record, and a RecordDescriptor specialisation has to be declared before its first use. The
// unnamed namespace is closed in between since the specialisations belong to the enclosing
// namespaces.
ReadStatus read_json(const nlohmann::json& value, KindsProbe& out);
ReadStatus read_json(const nlohmann::json& value, OneField& out);

}  // namespace

// The names stand in enumerator order: "ssh" at index 1 reads as Side::kSsh. The array and the
// enumeration must therefore change together.
template <>
struct EnumNames<Side> {
  static constexpr std::array<std::string_view, 2> kNames{"local", "ssh"};
};

namespace records {

// The order of kFields is the element order of the array form, so moving a field changes which
// array position fills it. The thirteen entries are also the count named in the length messages.
template <>
struct RecordDescriptor<KindsProbe> {
  static constexpr std::string_view kName = "KindsProbe";
  // The first argument is the JSON key, which may differ from the member name, as bindHost does.
  // kByDefault and defaults_to cover an absent key but not a null: a null env is refused.
  // kNullAsEmpty also turns a null into an empty list. Optional members without a marker accept
  // null or an absent key in an object, yet still need an element in an array.
  static constexpr std::tuple kFields{
      field("budget", &KindsProbe::budget),
      field("limit", &KindsProbe::limit),
      field("size", &KindsProbe::size, kByDefault),
      field("env", &KindsProbe::env, kByDefault),
      field("labels", &KindsProbe::labels),
      field("aliases", &KindsProbe::aliases, kNullAsEmpty),
      field("group", &KindsProbe::group),
      field("groups", &KindsProbe::groups, kByDefault),
      field("layout", &KindsProbe::layout, kByDefault),
      field("extra", &KindsProbe::extra),
      field("bindHost", &KindsProbe::bind_host, defaults_to("127.0.0.1")),
      field("side", &KindsProbe::side, kByDefault),
      field("verbose", &KindsProbe::verbose),
  };
};

template <>
struct RecordDescriptor<OneField> {
  static constexpr std::string_view kName = "OneField";
  static constexpr std::tuple kFields{field("name", &OneField::name)};
};

}  // namespace records

namespace {

ReadStatus read_json(const nlohmann::json& value, KindsProbe& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, OneField& out) { return records::read_record(value, out); }

using testing_support::read_error;
using testing_support::read_ok;

// Holds just the five keys without a default or an optional type, so a test that adds or replaces
// one key has a single possible cause for its result.
Json valid_host() {
  return Json::parse(R"({"label":"web","address":"10.0.0.5","port":22,"username":"root","authMethod":"password"})");
}

// The base is taken by value, so the caller's sample stays unchanged and calls can be nested. The
// value is JSON text, not a plain string: "22" gives the number 22, while a text value needs its
// own quotes inside the literal.
Json with(Json base, const std::string& key, const char* value_text) {
  base[key] = Json::parse(value_text);
  return base;
}

// A full positional host with eleven elements. The tests below rely on the places: the port is at
// index 2, the tags at 5, the authentication method at 7 and the key id at 8.
Json valid_host_array() {
  return Json::parse(R"(["web","10.0.0.5",22,"root",null,["a"],null,"key","key_1",null,null])");
}

// Gives nine of the fourteen settings. Left out are the optional default user and the four
// trailing fields that have defaults, so reading this sample unchanged tests those defaults.
Json valid_settings() {
  return Json::parse(R"({"theme":"dark","fontFamily":"Mono","fontSize":14,"cursorStyle":"block",
    "scrollback":10000,"defaultPort":22,"confirmDisconnect":true,"autoUpdate":true,"telemetry":false})");
}

// An empty message means that the value must be read without a fault. The why text is there for
// the failure output, since several cases differ by one small detail.
struct MessageCase {
  const char* why;
  Json value;
  std::string message;
};

// Uses EXPECT rather than ASSERT, so one wrong message does not hide the results of the remaining
// cases in the list.
void expect_host_messages(const std::vector<MessageCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<HostInput>(c.value), c.message) << c.why << ": " << c.value.dump();
  }
}

// Numbers are named by how the parser stored them, not by their spelling. A float keeps a fraction
// or an exponent in the text, so 1e2 becomes 100.0 and cannot be mistaken for the integer 100. The
// value 18446744073709551616 is one past the unsigned 64-bit range, so the parser holds it as a
// double. Text is quoted and escaped again, while lists and objects are named by kind without
// their contents.
TEST(RecordsFoundText, NamesTheValueMet) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"22.0", "floating point `22.0`"},
      {"2.2e1", "floating point `22.0`"},
      {"1e2", "floating point `100.0`"},
      {"0.5", "floating point `0.5`"},
      {"1.5e300", "floating point `1.5e300`"},
      {"1e-7", "floating point `1e-7`"},
      {"-0.0", "floating point `-0.0`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("22")", R"(string "22")"},
      {R"("a\"b\\c\n\u0001")", R"(string "a\"b\\c\n\u0001")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, found] : cases) EXPECT_EQ(records::found_text(Json::parse(text)), found) << text;
}

// The reader judges the kind of a value and not its sense: an empty label, port 0 and a repeated
// tag all pass. The keys id and createdAt belong to no field and are skipped, even though
// createdAt holds a nested object.
TEST(RecordsReaderHostInput, ReadsTheObjectForm) {
  const auto host = read_ok<HostInput>(Json::parse(R"({"label":"","address":"a","port":0,"username":"u",
      "groupId":"group_1","tags":["x","","x"],"notes":null,"authMethod":{"key":null},"keyId":"k",
      "color":"#AbCdEf","proxyJumpHostId":null,"id":"ignored","createdAt":{"any":[1]}})"));
  EXPECT_EQ(host.label, "");
  EXPECT_EQ(host.port, 0);
  EXPECT_EQ(host.group_id, "group_1");
  EXPECT_EQ(host.tags, (std::vector<std::string>{"x", "", "x"}));
  EXPECT_FALSE(host.notes.has_value());
  EXPECT_EQ(host.auth_method, AuthMethod::kKey);
  EXPECT_EQ(host.key_id, "k");
  EXPECT_EQ(host.color, "#AbCdEf");  // untouched: the host check normalises colours
  EXPECT_FALSE(host.proxy_jump_host_id.has_value());
}

TEST(RecordsReaderHostInput, AbsentOptionalsAndTagsTakeTheirDefaults) {
  const auto host = read_ok<HostInput>(valid_host());
  EXPECT_TRUE(host.tags.empty());
  // An optional converts to true when it holds a value, so this single check fails if one or more
  // of the five were set.
  EXPECT_FALSE(host.group_id || host.notes || host.key_id || host.color || host.proxy_jump_host_id);
  EXPECT_EQ(read_ok<HostInput>(with(valid_host(), "tags", "[]")).tags.size(), 0u);
}

// Two faults are kept apart. An integer outside 0 to 65535 is an invalid value, while something
// that is not stored as an integer is an invalid type, even 22.0, which equals a valid port. The
// last two cases show the border: 18446744073709551615 still fits an unsigned integer and is out
// of range, but one more becomes a double and so changes the message.
TEST(RecordsReaderHostInput, PortTakesExactlyTheU16Range) {
  EXPECT_EQ(read_ok<HostInput>(with(valid_host(), "port", "65535")).port, 65535);
  EXPECT_EQ(read_ok<HostInput>(with(valid_host(), "port", "0")).port, 0);
  expect_host_messages({
      {"one past the range", with(valid_host(), "port", "65536"), "invalid value: integer `65536`, expected u16"},
      {"negative", with(valid_host(), "port", "-1"), "invalid value: integer `-1`, expected u16"},
      {"whole float", with(valid_host(), "port", "22.0"), "invalid type: floating point `22.0`, expected u16"},
      {"exponent", with(valid_host(), "port", "2.2e1"), "invalid type: floating point `22.0`, expected u16"},
      {"text digits", with(valid_host(), "port", R"("22")"), R"(invalid type: string "22", expected u16)"},
      {"boolean", with(valid_host(), "port", "true"), "invalid type: boolean `true`, expected u16"},
      {"null", with(valid_host(), "port", "null"), "invalid type: null, expected u16"},
      {"beyond 64 bits", with(valid_host(), "port", "18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e19`, expected u16"},
      {"largest u64", with(valid_host(), "port", "18446744073709551615"),
       "invalid value: integer `18446744073709551615`, expected u16"},
  });
}

// A default answers only for an absent key, so tags given as null are refused. An optional field
// accepts null, but another wrong kind gets the same message as a required text. List elements are
// read from the front, so 2 is reported and true is not reached.
TEST(RecordsReaderHostInput, FieldKindsRefuseOtherJson) {
  expect_host_messages({
      {"required text null", with(valid_host(), "label", "null"), "invalid type: null, expected a string"},
      {"text as number", with(valid_host(), "username", "7"), "invalid type: integer `7`, expected a string"},
      {"optional text as list", with(valid_host(), "notes", "[]"), "invalid type: sequence, expected a string"},
      {"tags null despite default", with(valid_host(), "tags", "null"), "invalid type: null, expected a sequence"},
      {"tags as map", with(valid_host(), "tags", "{}"), "invalid type: map, expected a sequence"},
      {"first bad tag", with(valid_host(), "tags", R"(["a",2,true])"), "invalid type: integer `2`, expected a string"},
  });
}

// A variant is given either as its name or as a map with one key, the name, whose value is null.
// The name is checked before the value, so {"ssh":1} reports the unknown ssh and not the 1. Names
// must match exactly, including case and spaces, and a variant's numeric position is not accepted.
TEST(RecordsReaderHostInput, AuthMethodForms) {
  EXPECT_EQ(read_ok<HostInput>(with(valid_host(), "authMethod", R"("key")")).auth_method, AuthMethod::kKey);
  EXPECT_EQ(read_ok<HostInput>(with(valid_host(), "authMethod", R"({"agent":null})")).auth_method,
            AuthMethod::kAgent);
  // Three names are listed after "one of". An enumeration with two names is worded differently,
  // which the next test covers.
  const std::string kVariants = "expected one of `password`, `key`, `agent`";
  expect_host_messages({
      {"capitalised", with(valid_host(), "authMethod", R"("Password")"),
       "unknown variant `Password`, " + kVariants},
      {"leading space kept in the message", with(valid_host(), "authMethod", R"(" key")"),
       "unknown variant ` key`, " + kVariants},
      {"unknown single key, value not looked at", with(valid_host(), "authMethod", R"({"ssh":1})"),
       "unknown variant `ssh`, " + kVariants},
      {"unit value not null", with(valid_host(), "authMethod", R"({"agent":true})"),
       "invalid type: boolean `true`, expected unit"},
      {"unit value zero", with(valid_host(), "authMethod", R"({"agent":0})"), "invalid type: integer `0`, expected unit"},
      {"unit value empty map", with(valid_host(), "authMethod", R"({"agent":{}})"), "invalid type: map, expected unit"},
      {"unit value empty list", with(valid_host(), "authMethod", R"({"agent":[]})"),
       "invalid type: sequence, expected unit"},
      {"empty map", with(valid_host(), "authMethod", "{}"), "invalid value: map, expected map with a single key"},
      {"two valid keys", with(valid_host(), "authMethod", R"({"key":null,"agent":null})"),
       "invalid value: map, expected map with a single key"},
      {"by position", with(valid_host(), "authMethod", "0"), "invalid type: integer `0`, expected string or map"},
      {"number", with(valid_host(), "authMethod", "5"), "invalid type: integer `5`, expected string or map"},
      {"null", with(valid_host(), "authMethod", "null"), "invalid type: null, expected string or map"},
      {"list", with(valid_host(), "authMethod", R"(["key"])"), "invalid type: sequence, expected string or map"},
  });
}

// The probe's Side has exactly two names, which is what selects this wording. The map form works
// for it as it does for the authentication method.
TEST(RecordsReaderEnumeration, TwoNamesAreJoinedWithOr) {
  EXPECT_EQ(read_error<KindsProbe>(Json::parse(R"({"side":"sftp"})")),
            "unknown variant `sftp`, expected `local` or `ssh`");
  EXPECT_EQ(read_ok<KindsProbe>(Json::parse(R"({"side":{"ssh":null}})")).side, Side::kSsh);
}

// The parsed object keeps its keys sorted, so faults follow the alphabet and not the order in the
// text: address comes before authMethod because d sorts before u. Missing fields are looked for
// after the present keys have been read, hence a port of -1 is reported although the label is
// missing too. Among missing fields the declaration order decides, so label comes before username.
TEST(RecordsReaderHostInput, FaultsAreFoundInKeyOrderThenDeclarationOrder) {
  Json no_label = valid_host();
  no_label.erase("label");
  Json no_label_or_username = no_label;
  no_label_or_username.erase("username");
  Json capital_only = no_label;
  capital_only["Label"] = "web";
  // Here the right key and its capitalised twin are both present. Label matches no field, so its 5
  // is skipped instead of being refused as a text, and the expected message is empty.
  Json both_cases = valid_host();
  both_cases["Label"] = 5;
  expect_host_messages({
      {"address sorts before port", with(with(valid_host(), "port", R"("x")"), "address", "1"),
       "invalid type: integer `1`, expected a string"},
      {"address sorts before authMethod", with(with(valid_host(), "authMethod", "5"), "address", "1"),
       "invalid type: integer `1`, expected a string"},
      {"a bad value before a missing field", with(no_label, "port", "-1"), "invalid value: integer `-1`, expected u16"},
      {"first missing in declaration order", no_label_or_username, "missing field `label`"},
      {"another case names no field", capital_only, "missing field `label`"},
      {"unknown key skipped whatever its value", both_cases, ""},
      {"every field missing", Json::object(), "missing field `label`"},
  });
  EXPECT_EQ(read_ok<HostInput>(both_cases).label, "web");
}

// The parser replaces the earlier value when a key repeats, so the reader never meets the text
// "bad" and there is no duplicate fault to report.
TEST(RecordsReaderHostInput, RepeatedKeyReadsItsLastValue) {
  const auto value = Json::parse(
      R"({"label":"first","address":"a","port":"bad","username":"u","authMethod":"agent","label":"second","port":2})");
  EXPECT_EQ(read_ok<HostInput>(value).label, "second");
  EXPECT_EQ(read_ok<HostInput>(value).port, 2);
}

// For other kinds of value the message names the record itself, not a map or a sequence, so the
// caller learns which struct was expected.
TEST(RecordsReaderHostInput, WholeValueMustBeAnObjectOrArray) {
  EXPECT_EQ(read_error<HostInput>(Json(nullptr)), "invalid type: null, expected struct HostInput");
  EXPECT_EQ(read_error<HostInput>(Json("web")), R"(invalid type: string "web", expected struct HostInput)");
  EXPECT_EQ(read_error<HostInput>(Json(3)), "invalid type: integer `3`, expected struct HostInput");
}

TEST(RecordsReaderHostInput, ArrayForm) {
  const auto host = read_ok<HostInput>(valid_host_array());
  EXPECT_EQ(host.tags, std::vector<std::string>{"a"});
  EXPECT_EQ(host.auth_method, AuthMethod::kKey);
  EXPECT_EQ(host.key_id, "key_1");

  // Builds an array from the first n elements of the full sample, to show what happens when the
  // input ends early.
  const auto prefix = [](std::size_t n) {
    const Json full = valid_host_array();
    return Json(std::vector<Json>(full.begin(), full.begin() + static_cast<long>(n)));
  };
  // The second copy is also one element too long but has a bad port at index 2. Elements are read
  // before the surplus is checked, so the port is what gets reported.
  Json twelve = valid_host_array();
  twelve.push_back("extra");
  Json twelve_bad_port = twelve;
  twelve_bad_port[2] = -1;
  Json null_tags = valid_host_array();
  null_tags[5] = nullptr;
  // The length in the message is the index of the first absent field that has no default, which
  // need not be the array's size. With five elements, index 5 is the tags, whose default lets the
  // reading go on, and it stops at index 6, hence "invalid length 6". With three elements, index 3
  // is the required user name, so the number is 3.
  expect_host_messages({
      {"one element too many", twelve, "invalid length 12, expected fewer elements in array"},
      {"a bad element before the surplus", twelve_bad_port, "invalid value: integer `-1`, expected u16"},
      {"empty", Json::array(), "invalid length 0, expected struct HostInput with 11 elements"},
      {"three elements", prefix(3), "invalid length 3, expected struct HostInput with 11 elements"},
      {"five elements skip the tags default", prefix(5), "invalid length 6, expected struct HostInput with 11 elements"},
      {"null is not a missing element", null_tags, "invalid type: null, expected a sequence"},
  });
}

// Being optional does not excuse a field from the array form: ["prod"] lacks its colour element
// and is refused, while a null there would do. Snippet tags come last and have a default, so three
// elements are enough, but two are not, since the description at index 2 has no default.
TEST(RecordsReaderGroupAndSnippet, OptionalAndDefaultedFields) {
  EXPECT_FALSE(read_ok<GroupInput>(Json::parse(R"({"name":"prod","color":null})")).color.has_value());
  EXPECT_EQ(read_ok<GroupInput>(Json::parse(R"(["prod","#112233"])")).color, "#112233");
  EXPECT_EQ(read_error<GroupInput>(Json::parse(R"(["prod"])")),
            "invalid length 1, expected struct GroupInput with 2 elements");

  const auto snippet = read_ok<SnippetInput>(Json::parse(R"(["ls","ls -la",null])"));
  EXPECT_FALSE(snippet.description.has_value());
  EXPECT_TRUE(snippet.tags.empty());
  EXPECT_EQ(read_error<SnippetInput>(Json::parse(R"(["ls","ls -la"])")),
            "invalid length 2, expected struct SnippetInput with 4 elements");
  // Nine tags read; the snippet check refuses them afterwards.
  EXPECT_EQ(read_ok<SnippetInput>(Json::parse(R"({"name":"n","command":"c","tags":["1","2","3","4","5","6","7","8","9"]})"))
                .tags.size(),
            9u);
}

// When absent, the three trailing booleans become true and the local shell stays empty. The false
// given for restoreTabs further down proves that a present value wins over the default.
TEST(RecordsReaderSettingsInput, LastFourKeysDefault) {
  const auto settings = read_ok<SettingsInput>(valid_settings());
  EXPECT_FALSE(settings.local_shell.has_value());
  EXPECT_TRUE(settings.restore_tabs && settings.reconnect_enabled && settings.deploy_enabled);
  EXPECT_FALSE(settings.default_user.has_value());

  const auto set = read_ok<SettingsInput>(with(with(valid_settings(), "restoreTabs", "false"), "localShell", R"("/bin/zsh")"));
  EXPECT_FALSE(set.restore_tabs);
  EXPECT_EQ(set.local_shell, "/bin/zsh");
  // This is the largest unsigned 32-bit number. The fault cases use the next one, 4294967296, to
  // pin the upper bound from both sides.
  EXPECT_EQ(read_ok<SettingsInput>(with(valid_settings(), "scrollback", "4294967295")).scrollback, 4294967295u);
  EXPECT_EQ(read_ok<SettingsInput>(with(valid_settings(), "fontSize", "7")).font_size, 7);
}

TEST(RecordsReaderSettingsInput, Faults) {
  // With these three keys gone the first one declared, confirmDisconnect, is reported.
  // Alphabetical order would have named autoUpdate, so the case tells the two orders apart.
  Json no_booleans = valid_settings();
  for (const char* key : {"confirmDisconnect", "autoUpdate", "telemetry"}) no_booleans.erase(key);
  Json no_auto_update = valid_settings();
  no_auto_update.erase("autoUpdate");
  const std::vector<MessageCase> cases = {
      {"u32 overflow", with(valid_settings(), "scrollback", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"null is not the default", with(valid_settings(), "deployEnabled", "null"),
       "invalid type: null, expected a boolean"},
      {"number is not a boolean", with(valid_settings(), "telemetry", "1"), "invalid type: integer `1`, expected a boolean"},
      {"nothing given", Json::object(), "missing field `theme`"},
      {"booleans missing in order", no_booleans, "missing field `confirmDisconnect`"},
      {"one boolean missing", no_auto_update, "missing field `autoUpdate`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<SettingsInput>(c.value), c.message) << c.why;
}

// The four defaulted settings are at indices 10 to 13, so arrays of ten to fourteen elements can
// be read. Each step below adds one element to the previous array or removes one, which shows how
// the trailing defaults give way one at a time.
TEST(RecordsReaderSettingsInput, ArrayFormLengths) {
  const Json ten = Json::parse(R"(["dark","Mono",14,"block",10000,22,null,true,true,false])");
  const auto from_ten = read_ok<SettingsInput>(ten);
  EXPECT_FALSE(from_ten.local_shell.has_value());
  EXPECT_TRUE(from_ten.restore_tabs && from_ten.reconnect_enabled && from_ten.deploy_enabled);

  Json eleven = ten;
  // Index 10 is the optional local shell, so null is a proper value here. The same null at index
  // 11 meets a plain boolean and is refused, as shown further down.
  eleven.push_back(nullptr);
  EXPECT_FALSE(read_ok<SettingsInput>(eleven).local_shell.has_value());

  Json twelve = eleven;
  twelve.push_back(false);
  const auto from_twelve = read_ok<SettingsInput>(twelve);
  EXPECT_FALSE(from_twelve.restore_tabs);
  EXPECT_TRUE(from_twelve.reconnect_enabled && from_twelve.deploy_enabled);

  Json null_restore = eleven;
  null_restore.push_back(nullptr);
  EXPECT_EQ(read_error<SettingsInput>(null_restore), "invalid type: null, expected a boolean");

  Json nine = ten;
  // Removes the element at index 9, the telemetry flag. It is the last setting without a default,
  // so the reading stops there and reports length 9.
  nine.erase(9);
  EXPECT_EQ(read_error<SettingsInput>(nine), "invalid length 9, expected struct SettingsInput with 14 elements");

  Json fifteen = twelve;
  // Twelve plus three makes fifteen, one more than the record has fields. The message gives the
  // whole length and not the size of the surplus.
  for (int i = 0; i < 3; ++i) fifteen.push_back(true);
  EXPECT_EQ(read_error<SettingsInput>(fifteen), "invalid length 15, expected fewer elements in array");
}

// The outcome depends on what the parser could store. 9223372036854775808 is too large for a
// signed field but fits an unsigned 64-bit integer, so it is an invalid value.
// -9223372036854775809 fits neither integer type and becomes a double, so it is an invalid type
// with a rounded number in the message.
TEST(RecordsReaderKinds, SignedAndWideIntegers) {
  EXPECT_EQ(read_ok<KindsProbe>(Json::parse(R"({"limit":-9223372036854775808})")).limit, INT64_MIN);
  EXPECT_EQ(read_ok<KindsProbe>(Json::parse(R"({"limit":9223372036854775807})")).limit, INT64_MAX);
  EXPECT_EQ(read_ok<KindsProbe>(Json::parse(R"({"size":18446744073709551615})")).size, UINT64_MAX);
  EXPECT_FALSE(read_ok<KindsProbe>(Json::parse(R"({"budget":null,"limit":null})")).budget.has_value());
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"limit":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"limit":-9223372036854775809})", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"limit":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"budget":-3})", "invalid value: integer `-3`, expected u32"},
      {R"({"size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"verbose":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error<KindsProbe>(Json::parse(text)), message) << text;
}

// Map values must be text, and an empty text counts as a value. A null is refused for env, which
// has a default, but accepted for labels, which is optional and then holds nothing.
TEST(RecordsReaderKinds, MapsOfText) {
  const auto probe = read_ok<KindsProbe>(Json::parse(R"({"env":{"B":"2","A":""},"labels":null})"));
  EXPECT_EQ(probe.env, (std::map<std::string, std::string>{{"A", ""}, {"B", "2"}}));
  EXPECT_FALSE(probe.labels.has_value());
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"env":{"A":"1","B":2}})", "invalid type: integer `2`, expected a string"},
      {R"({"env":null})", "invalid type: null, expected a map"},
      {R"({"labels":["a"]})", "invalid type: sequence, expected a map"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error<KindsProbe>(Json::parse(text)), message) << text;
}

// A nested record is read by the same rules as a top-level one, and a list may mix the object and
// the array form. Faults inside it come out without a path: the message names the inner struct or
// key, such as a missing name, but not the list index or the outer field.
TEST(RecordsReaderKinds, NestedRecordsInEitherForm) {
  const auto probe = read_ok<KindsProbe>(Json::parse(R"({"group":["g",null],"groups":[{"name":"a"},["b","#000000"]]})"));
  ASSERT_TRUE(probe.group.has_value());
  EXPECT_EQ(probe.group->name, "g");
  ASSERT_EQ(probe.groups.size(), 2u);
  EXPECT_EQ(probe.groups[1].color, "#000000");
  EXPECT_FALSE(read_ok<KindsProbe>(Json::parse(R"({"group":null})")).group.has_value());
  EXPECT_TRUE(read_ok<KindsProbe>(Json::parse(R"({"groups":[]})")).groups.empty());

  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"group":"g"})", R"(invalid type: string "g", expected struct GroupInput)"},
      {R"({"groups":["g"]})", R"(invalid type: string "g", expected struct GroupInput)"},
      {R"({"groups":[["b"]]})", "invalid length 1, expected struct GroupInput with 2 elements"},
      {R"({"groups":[{"name":"a"},{"color":null}]})", "missing field `name`"},
      {R"({"groups":null})", "invalid type: null, expected a sequence"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error<KindsProbe>(Json::parse(text)), message) << text;
}

// Null means something different for each of these members. The plain layout keeps it as a JSON
// null, the optional extra becomes empty, and aliases become an empty list. A number such as 0 is
// a real value for extra, so it must not be taken for an absent one.
TEST(RecordsReaderKinds, FreeJsonValuesAndNullAsEmptyLists) {
  const auto probe = read_ok<KindsProbe>(Json::parse(R"({"layout":{"b":[1.5,null],"a":"x"},"extra":null,"aliases":null})"));
  EXPECT_EQ(probe.layout.get(), Json::parse(R"({"a":"x","b":[1.5,null]})"));
  EXPECT_FALSE(probe.extra.has_value());
  EXPECT_TRUE(probe.aliases.empty());
  EXPECT_TRUE(read_ok<KindsProbe>(Json::parse(R"({"layout":null})")).layout.get().is_null());
  EXPECT_EQ(read_ok<KindsProbe>(Json::parse(R"({"extra":0})")).extra->get(), Json(0));
  EXPECT_EQ(read_error<KindsProbe>(Json::parse(R"({"aliases":"a"})")), R"(invalid type: string "a", expected a sequence)");
}

TEST(RecordsReaderKinds, ArrayFormDefaultsAndOptionals) {
  // Optional members still need their element; defaulted ones may be left off the end.
  EXPECT_EQ(read_error<KindsProbe>(Json::parse("[null]")), "invalid length 1, expected struct KindsProbe with 13 elements");
  // The two elements fill budget and limit. Size and env, at indices 2 and 3, have defaults and
  // are passed over, and the optional labels at index 4 are the first field that needs an element,
  // hence length 4.
  EXPECT_EQ(read_error<KindsProbe>(Json::parse("[null,null]")), "invalid length 4, expected struct KindsProbe with 13 elements");
  // All thirteen elements are present, in descriptor order. They cannot be fewer for this record,
  // because its last field, verbose, is optional but has no default. The null at index 5 is for
  // aliases, which read it as an empty list.
  const auto probe = read_ok<KindsProbe>(Json::parse(R"([7,null,0,{},null,null,null,[],null,null,"::","ssh",true])"));
  EXPECT_EQ(probe.budget, 7u);
  EXPECT_EQ(probe.bind_host, "::");
  EXPECT_EQ(probe.side, Side::kSsh);
  EXPECT_EQ(probe.verbose, true);
  EXPECT_EQ(read_ok<KindsProbe>(Json::object()).bind_host, "127.0.0.1");

  EXPECT_EQ(read_error<OneField>(Json::array()), "invalid length 0, expected struct OneField with 1 element");
  EXPECT_EQ(read_ok<OneField>(Json::parse(R"(["x"])")).name, "x");
  EXPECT_EQ(read_error<OneField>(Json::parse(R"(["x","y"])")), "invalid length 2, expected fewer elements in array");
}

// Tests the step from a command's arguments to typed values. The App is there because a
// CommandContext needs one, together with the command name and the arguments.
class RecordsArgumentReader : public ::testing::Test {
 protected:
  App app_{std::make_shared<RecordingEventSink>(), 1};

  // The text the page receives in a rejection (the body is a JSON string).
  template <typename Outcome>
  static std::string rejection_text(const Outcome& outcome) {
    // An unexpected success is recorded as a failure here, and the next line then returns an empty
    // text, because the result has no error to take the body from.
    EXPECT_FALSE(outcome.has_value());
    return outcome ? std::string() : Json::parse(outcome.error().body).template get<std::string>();
  }

  CommandContext context(std::string_view command, const Json& args) { return {app_, command, args}; }
};

// A rejection has a fixed beginning with the argument and command names, followed by one of two
// endings. If the key cannot be found, the ending says so, and this also covers arguments that are
// not an object and a key in another case. If the key is there, even with null, the ending is the
// record reader's own message.
TEST_F(RecordsArgumentReader, RecordArgumentRejections) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({})", "invalid args `input` for command `hosts_create`: command hosts_create missing required key input"},
      {R"([1])", "invalid args `input` for command `hosts_create`: command hosts_create missing required key input"},
      {R"({"Input":{}})", "invalid args `input` for command `hosts_create`: command hosts_create missing required key input"},
      {R"({"input":null})", "invalid args `input` for command `hosts_create`: invalid type: null, expected struct HostInput"},
      {R"({"input":"web"})",
       R"(invalid args `input` for command `hosts_create`: invalid type: string "web", expected struct HostInput)"},
      {R"({"input":{"label":"web"}})", "invalid args `input` for command `hosts_create`: missing field `address`"},
  };
  for (const auto& [args_text, message] : cases) {
    const Json args = Json::parse(args_text);
    EXPECT_EQ(rejection_text(read_argument<HostInput>(context("hosts_create", args), "input")), message) << args_text;
  }
}

TEST_F(RecordsArgumentReader, UnparsablePayloadCountsAsMissingKeys) {
  // The last argument turns exceptions off, so broken text gives a discarded value instead of a
  // throw. Looking up a key in it must then end as a missing key.
  const Json discarded = Json::parse("{not Json", nullptr, false);
  EXPECT_EQ(rejection_text(read_argument<std::string>(context("hosts_get", discarded), "id")),
            "invalid args `id` for command `hosts_get`: command hosts_get missing required key id");
}

// The input key appears twice, first as an object with port 22 and then as an array with port 2.
// The optional reads give two layers: the outer result must hold a success, and the inner optional
// is empty for both a null and an absent key.
TEST_F(RecordsArgumentReader, ReadsRecordsAndPlainArguments) {
  const Json args = Json::parse(R"({"input":{"label":"a","address":"b","port":22,"username":"c","authMethod":"agent"},
      "id":"host_1","ids":["x","y"],"limit":null,"cols":80,"input":["a","b",2,"c",null,[],null,"key",null,null,null]})");
  const auto ctx = context("hosts_update", args);
  const auto host = read_argument<HostInput>(ctx, "input");
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->port, 2);  // the repeated key's last value, in the array form
  EXPECT_EQ(read_argument<std::string>(ctx, "id").value(), "host_1");
  EXPECT_EQ(read_argument<std::vector<std::string>>(ctx, "ids").value(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(read_argument<std::uint16_t>(ctx, "cols").value(), 80);
  EXPECT_EQ(read_optional_argument<std::uint32_t>(ctx, "limit").value(), std::nullopt);
  EXPECT_EQ(read_optional_argument<std::uint32_t>(ctx, "absent").value(), std::nullopt);
  EXPECT_EQ(read_optional_argument<std::uint32_t>(ctx, "cols").value(), 80u);
}

// Reading an argument as optional forgives a null or a missing key but not a bad value, so a limit
// of -1 is still refused. For a required argument a null counts as present with the wrong type,
// and not as a missing key.
TEST_F(RecordsArgumentReader, PlainArgumentRejections) {
  const Json args = Json::parse(R"({"id":5,"limit":-1,"rows":65536,"name":null})");
  const auto ctx = context("sessions_list", args);
  EXPECT_EQ(rejection_text(read_argument<std::string>(ctx, "id")),
            "invalid args `id` for command `sessions_list`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(rejection_text(read_optional_argument<std::uint32_t>(ctx, "limit")),
            "invalid args `limit` for command `sessions_list`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(rejection_text(read_argument<std::uint16_t>(ctx, "rows")),
            "invalid args `rows` for command `sessions_list`: invalid value: integer `65536`, expected u16");
  EXPECT_EQ(rejection_text(read_argument<std::string>(ctx, "name")),
            "invalid args `name` for command `sessions_list`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

// Keeps one App per test, which the lambdas below capture through the fixture to build a context
// for each argument text.
class RecordsArgumentList : public ::testing::Test {
 protected:
  App app_{std::make_shared<RecordingEventSink>(), 1};
};

TEST_F(RecordsArgumentList, ReadsInOrderAndReportsTheFirstFailingKey) {
  // The template types pair with the key names by position: the string with sessionId, the first
  // number with cols and the second with rows. The returned tuple follows that order, whatever the
  // order of keys in the JSON text.
  const auto read = [&](const char* args_text) {
    const Json args = Json::parse(args_text);
    return read_arguments<std::string, std::uint16_t, std::uint16_t>(CommandContext{app_, "ssh_resize", args},
                                                                      "sessionId", "cols", "rows");
  };
  const auto good = read(R"({"rows":24,"cols":80,"sessionId":"s1"})");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, std::make_tuple(std::string("s1"), std::uint16_t{80}, std::uint16_t{24}));
  // Both "cols" and "rows" are wrong; the first in the command's order is reported.
  const auto bad = read(R"({"sessionId":"s1","rows":-1,"cols":"x"})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(Json::parse(bad.error().body).get<std::string>(),
            R"(invalid args `cols` for command `ssh_resize`: invalid type: string "x", expected u16)");
}

// An std::optional among the template types makes read_arguments treat that key as optional, so a
// null name and an absent description both give an empty value. The plain string id stays
// required, and an optional key with the wrong type still refuses the whole list.
TEST_F(RecordsArgumentList, OptionalTypesReadAsOptionalArguments) {
  using Optional = std::optional<std::string>;
  const auto read = [&](const char* args_text) {
    const Json args = Json::parse(args_text);
    return read_arguments<std::string, Optional, Optional>(CommandContext{app_, "workspaces_update", args}, "id",
                                                           "name", "description");
  };
  struct Case {
    const char* args;
    std::optional<std::tuple<std::string, Optional, Optional>> read;  // empty: refused
    const char* refusal;
  };
  // The second case covers both ways to leave an optional out, with name given as null and
  // description not given. The last one has a valid id, so the refusal can only come from the
  // number in description.
  const std::vector<Case> cases = {
      {R"({"id":"w","name":"n","description":"d"})", std::make_tuple("w", Optional("n"), Optional("d")), ""},
      {R"({"id":"w","name":null})", std::make_tuple("w", Optional(), Optional()), ""},
      {R"({"name":"n"})", std::nullopt,
       "invalid args `id` for command `workspaces_update`: command workspaces_update missing required key id"},
      {R"({"id":"w","description":7})", std::nullopt,
       "invalid args `description` for command `workspaces_update`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto got = read(c.args);
    // The ASSERT in each branch ends the test before the result is used, since a failed read has
    // no tuple to compare and a successful one has no error body to parse.
    if (c.read) {
      ASSERT_TRUE(got.has_value()) << c.args;
      EXPECT_EQ(*got, *c.read) << c.args;
    } else {
      ASSERT_FALSE(got.has_value()) << c.args;
      EXPECT_EQ(Json::parse(got.error().body).get<std::string>(), c.refusal) << c.args;
    }
  }
}

}  // namespace
}  // namespace korvelt
