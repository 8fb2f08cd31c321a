// The documents the system reads back: the stored workspace snapshot and assistant
// configuration, the providers' replies, the marketplace catalog, the toolkit manifest
// with its canonical text, and the deploy plan a run stores and reads back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "records/ai_library_record_json.h"
#include "records/deploy_plan_json.h"
#include "records/marketplace_record_json.h"
#include "records/provider_document_json.h"
#include "records/toolkit_record_json.h"
#include "records/workspace_record_json.h"

namespace korvelt {
namespace {

using Json = nlohmann::json;

// Reads literal JSON documents into the system's records and checks the fields, the text written
// back, or the exact failure message. A typical test reads a few texts that must succeed, then
// passes a table of cases to expect_document_cases, where an empty message means success. Written
// text is compared character by character, so key order, spacing and explicit nulls are part of
// what is checked. The deploy plan takes another path: it is read from an already parsed value, so
// its messages carry no line or column.
struct Case {
  const char* why;
  std::string text;
  std::string message;  // empty: the text reads
};

// The record type must be named at the call, since it can't be deduced from the cases. Only the
// message is compared here, not the kind of failure. The check doesn't stop at a bad row, so one
// run shows every row that differs.
template <typename T>
void expect_document_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto read = read_document<T>(c.text);
    EXPECT_EQ(read ? std::string() : read.error().text, c.message) << c.why << ": " << c.text;
  }
}

// Leaves out the last three snapshot fields, which have defaults. The text is 135 characters long;
// cases below cut its closing brace or append to it, so any edit here shifts their columns.
const std::string kStoredSnapshot =
    R"({"version":1,"tabs":[],"aiPanelOpen":true,"aiConversationIds":["c"],"pinnedSnippetIds":[],"memoryEntryIds":[],)"
    R"("mcpEnabledServerIds":[]})";

TEST(RecordsDocuments, StoredWorkspaceSnapshot) {
  const auto snapshot = read_workspace_snapshot(kStoredSnapshot);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().text;
  EXPECT_TRUE(snapshot->monitoring_widgets.empty() && snapshot->deploy_profile_ids.empty());
  EXPECT_FALSE(snapshot->active_deploy_profile_id.has_value());
  // Fields absent from the stored text are still written, as empty lists and null, so encoding
  // doesn't give back the same text.
  EXPECT_TRUE(encode_workspace_snapshot(*snapshot)->ends_with(R"("monitoringWidgets":[],"deployProfileIds":[],)"
                                                              R"("activeDeployProfileId":null})"));

  const auto tabbed = read_workspace_snapshot(
      R"({"version":2,"tabs":[{"sessionId":"s","hostId":"","hostLabel":"t","cols":80,"rows":24,"extra":1,)"
      R"("layout":{"b":[1],"a":{"d":0,"c":null}}}],"aiPanelOpen":false,"aiConversationIds":[],"pinnedSnippetIds":[],)"
      R"("memoryEntryIds":[],"mcpEnabledServerIds":[],"theme":"dark","aiPanelWidth":null})");
  ASSERT_TRUE(tabbed.has_value()) << tabbed.error().text;
  EXPECT_EQ(tabbed->version, 2u);  // the version rule is the workspace commands'
  // The layout is kept as a free JSON value, and its keys come out sorted at each depth: `b`
  // before `a` on the way in, `a` before `b` on the way out.
  EXPECT_EQ(encode_workspace_snapshot(*tabbed)->find(R"("layout":{"a":{"c":null,"d":0},"b":[1]})") != std::string::npos, true);

  // The array form has fifteen places. Twelve elements read because the last three fields have
  // defaults, and the sixteenth element is refused at column 60, where it stands. With the closing
  // brace cut, a panel width starts at character 151, so `-1` ends at 152 and `320.5` at 155. The
  // tab of six is reported although the snapshot lacks its version too, because the inner array
  // closes first.
  expect_document_cases<WorkspaceSnapshot>({
      {"a required list missing", R"({"version":1,"tabs":[],"aiPanelOpen":true,"pinnedSnippetIds":[],"memoryEntryIds":[],)"
                                  R"("mcpEnabledServerIds":[]})",
       "missing field `aiConversationIds` at line 1 column 109"},
      {"panel width with a fraction", kStoredSnapshot.substr(0, kStoredSnapshot.size() - 1) + R"(,"aiPanelWidth":320.5})",
       "invalid type: floating point `320.5`, expected u32 at line 1 column 155"},
      {"panel width negative", kStoredSnapshot.substr(0, kStoredSnapshot.size() - 1) + R"(,"aiPanelWidth":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 152"},
      {"a tab of six elements", R"({"tabs":[["s","h","l",80,24,null]]})",
       "invalid length 6, expected struct WorkspaceTab with 7 elements at line 1 column 33"},
      {"a repeated name in the snapshot", R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22"},
      {"a null list", R"({"deployProfileIds":null})", "invalid type: null, expected a sequence at line 1 column 24"},
      {"text after the object", kStoredSnapshot + " ;", "trailing characters at line 1 column 137"},
      {"neither object nor array", "1", "invalid type: integer `1`, expected struct WorkspaceSnapshot at line 1 column 1"},
      {"the array form of twelve", R"([1,[],null,null,true,null,[],null,[],[],[],null])", ""},
      {"the array form of sixteen", R"([1,[],null,null,true,null,[],null,[],[],[],null,[],[],null,0])",
       "trailing characters at line 1 column 60"},
  });
}

TEST(RecordsDocuments, AssistantConfiguration) {
  const auto defaults = read_ai_settings_config("{}");
  ASSERT_TRUE(defaults.has_value());
  // Compares the reader's defaults with those of a freshly built struct, so a default changed in
  // only one of the two places fails here.
  EXPECT_EQ(serialize_ai_settings_config(*defaults), serialize_ai_settings_config(AiSettingsConfig{}));

  // Two of the seven elements are given; the budget and the model name come from the defaults.
  const auto positional = read_ai_settings_config(" [{}, false] ");
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(positional->context_char_budget, 16000u);
  EXPECT_EQ(positional->openai_compatible_model, "local");

  const auto stored = read_ai_settings_config(R"({"providerModels":{"openai":["a","b"]},"unknown":{"x":[]},"modeModels":{"ask":"m"}})");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->provider_models.at("openai"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stored->mode_models.at("ask"), "m");

  // A whole number outside the u32 range is an invalid value, while a fraction or a string is an
  // invalid type; the string "1" isn't converted. Since 4294967295 is the largest u32, 4294967296
  // is the first to fail. The array row fails at its eighth element, column 36.
  expect_document_cases<AiSettingsConfig>({
      {"budget negative", R"({"contextCharBudget":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {"budget fraction", R"({"contextCharBudget":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 24"},
      {"budget too large", R"({"contextCharBudget":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {"budget as text", R"({"contextCharBudget":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 24"},
      {"null is no default", R"({"openaiCompatibleModel":null})", "invalid type: null, expected a string at line 1 column 29"},
      {"a key twice", R"({"includeHostNotes":true,"includeHostNotes":false})",
       "duplicate field `includeHostNotes` at line 1 column 43"},
      {"one value too many", R"([{},false,16000,{},"","local",true,1])", "trailing characters at line 1 column 36"},
      {"not a record", R"("x")", "invalid type: string \"x\", expected struct AiSettingsConfig at line 1 column 3"},
      {"not JSON", "{", "EOF while parsing an object at line 1 column 1"},
  });
}

TEST(RecordsDocuments, ProviderReplies) {
  // A reply with no choices is a successful reading, so code that takes the first choice must
  // check for an empty list itself.
  const auto empty = read_document<ChatBodyResp>(R"({"choices":[],"usage":{"total_tokens":3}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->choices.empty());

  const auto gemini = read_document<GenerateResponse>(
      R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inlineData":{}},{"text":"b"}]}},)"
      R"({"content":{"parts":[{"text":"c"}],"role":"model"}}],"promptFeedback":{}})");
  ASSERT_TRUE(gemini.has_value()) << gemini.error().text;
  // Text is joined over the parts of each candidate and then over the candidates: "a" and "b" from
  // the first, "c" from the second. The part with only inlineData adds nothing.
  EXPECT_EQ(generate_response_text(*gemini), "abc");
  EXPECT_EQ(generate_response_text(GenerateResponse{}), "");

  const auto anthropic = read_document<MessageResponse>(R"({"content":[{"type":"text","text":"hi"},{"type":"tool_use"},[]]})");
  ASSERT_TRUE(anthropic.has_value()) << anthropic.error().text;
  // Stops the test before the index below could run past the end. The third block is an empty
  // array, which reads because a block's fields have defaults.
  ASSERT_EQ(anthropic->content.size(), 3u);
  EXPECT_EQ(anthropic->content[1].text, "");

  // In a streamed delta, missing and null content both read as no value. The full reply is
  // stricter: its message content must be a string, as the first two rows of the next table show.
  for (const char* delta : {R"({})", R"({"role":"assistant"})", R"({"content":null})"}) {
    const auto chunk = read_document<StreamChunk>(std::string(R"({"choices":[{"delta":)") + delta + "}]}");
    ASSERT_TRUE(chunk.has_value()) << delta;
    EXPECT_FALSE(chunk->choices[0].delta.content.has_value());
  }

  expect_document_cases<ChatBodyResp>({
      {"content null", R"({"choices":[{"message":{"content":null,"role":"assistant"}}]})",
       "invalid type: null, expected a string at line 1 column 38"},
      {"content missing", R"({"choices":[{"message":{"role":"assistant"}}]})", "missing field `content` at line 1 column 43"},
      {"choices twice", R"({"choices":[],"choices":[]})", "duplicate field `choices` at line 1 column 23"},
      {"an empty positional choice", R"({"choices":[[]]})",
       "invalid length 0, expected struct ChatChoice with 1 element at line 1 column 14"},
      {"text after the reply", R"({"choices":[]} data)", "trailing characters at line 1 column 16"},
  });
  // The delta object itself is required, even though everything inside it may be absent.
  expect_document_cases<StreamChunk>({{"a choice without delta", R"({"choices":[{"index":0}]})",
                                       "missing field `delta` at line 1 column 23"}});
  expect_document_cases<GenerateResponse>({
      {"only prompt feedback", R"({"promptFeedback":{}})", "missing field `candidates` at line 1 column 21"},
      {"a candidate without content", R"({"candidates":[{"finishReason":"STOP"}]})",
       "missing field `content` at line 1 column 38"},
  });
  expect_document_cases<OpenAiModelsResponse>({
      {"an empty list", R"({"data":[]})", ""},
      {"an entry without id", R"({"data":[{"object":"model"}]})", "missing field `id` at line 1 column 27"},
  });
  expect_document_cases<AnthropicModelsResponse>({{"no data", R"({"has_more":false})", "missing field `data` at line 1 column 18"}});
  // Block text may be absent, as in the tool_use block above, but an explicit null is refused.
  expect_document_cases<MessageResponse>({
      {"no content", "{}", "missing field `content` at line 1 column 2"},
      {"block text null", R"({"content":[{"text":null}]})", "invalid type: null, expected a string at line 1 column 24"},
  });
  expect_document_cases<CandidateContent>({{"empty positional", "[]",
                                            "invalid length 0, expected struct CandidateContent with 1 element at line 1 column 2"}});
}

TEST(RecordsDocuments, MarketplaceCatalog) {
  // Takes the largest u32 as version and mixes object and array entries. The six-element entry
  // leaves off its tags, and `homepage` is skipped. Two entries share the id `a`, and both stay:
  // the reader doesn't look for repeated ids.
  const auto catalog = read_marketplace_catalog(
      R"({"version":4294967295,"updatedAt":"","toolkits":[{"id":"a","name":"A","description":"","author":"",)"
      R"("version":"1","source":"bundled:a","homepage":"x"},["b","B","","","1","bundled:b"],)"
      R"(["a","A2","","","2","bundled:c",["t"]]]})");
  ASSERT_TRUE(catalog.has_value()) << catalog.error().text;
  ASSERT_EQ(catalog->toolkits.size(), 3u);
  EXPECT_TRUE(catalog->toolkits[0].tags.empty());
  EXPECT_EQ(catalog->toolkits[2].tags, std::vector<std::string>{"t"});

  // The closing brace is left off so that a case can append further fields.
  const std::string entry = R"({"id":"a","name":"A","description":"","author":"","version":"1","source":"s")";
  // Puts 44 characters before the first entry, and the columns below include them. The
  // five-element entry is 19 characters long and fails at its closing bracket, 44 + 19 = 63; in
  // the eight-element one the extra value is character 27, hence 71.
  const auto wrap = [](const std::string& toolkits) {
    return R"({"version":1,"updatedAt":"2024","toolkits":[)" + toolkits + "]}";
  };
  // The way a number is written decides its type: `1.0` is a floating point value and is refused,
  // although it is whole. An entry may omit its tags, but the catalog has no field that can be
  // left off, so its array form needs all three elements.
  expect_document_cases<MarketplaceCatalog>({
      {"version with a fraction", R"({"version":1.0,"updatedAt":"","toolkits":[]})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {"version negative", R"({"version":-1,"updatedAt":"","toolkits":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {"no updatedAt", R"({"version":1,"toolkits":[]})", "missing field `updatedAt` at line 1 column 27"},
      {"tags null", wrap(entry + R"(,"tags":null})"), "invalid type: null, expected a sequence at line 1 column 132"},
      {"a positional entry of five", wrap(R"(["a","A","","","1"])"),
       "invalid length 5, expected struct MarketplaceCatalogEntry with 7 elements at line 1 column 63"},
      {"a positional entry of eight", wrap(R"(["a","A","","","1","s",[],1])"),
       "trailing characters at line 1 column 71"},
      {"the catalog in positional form of two", R"([1,""])",
       "invalid length 2, expected struct MarketplaceCatalog with 3 elements at line 1 column 6"},
  });
}

// The form in which a manifest is signed: fixed key order, no white space, each permission and
// list written out, and a null signature. It is 216 characters long, so text appended to it is
// reported at column 217.
constexpr const char* kCanonicalMinimal =
    R"({"id":"t","name":"T","version":"1","author":"","permissions":{"snippets":false,"prompts":false,"tools":false,)"
    R"("network":false,"mcpRecipes":false},"contributes":{"snippets":[],"prompts":[],"tools":[]},"signature":null})";

TEST(RecordsDocuments, ToolkitManifestAndItsCanonicalText) {
  const auto minimal = read_toolkit_manifest_json(
      "{\n  \"signature\": \"abc\",\n  \"contributes\": {},\n  \"permissions\": {},\n  \"author\": \"\",\n"
      "  \"version\": \"1\", \"name\": \"T\", \"id\": \"t\", \"homepage\": {\"x\": [1]}\n}\n");
  ASSERT_TRUE(minimal.has_value()) << minimal.error().text;
  EXPECT_EQ(minimal->signature, "abc");
  // The signature `abc` was read, but the signed text has null in its place, because a signature
  // can't cover itself. Input order, line breaks and the unknown `homepage` leave no trace, so
  // differently laid out manifests give the same signed text.
  EXPECT_EQ(toolkit_manifest_signed_text(*minimal), kCanonicalMinimal);
  EXPECT_EQ(read_toolkit_manifest_json(kCanonicalMinimal).value().signature, std::nullopt);

  const auto full = read_toolkit_manifest_json(
      R"({"id":"t","name":"T","version":"1","author":"a\u00e9\/","permissions":{"prompts":true},)"
      R"("contributes":{"snippets":[{"id":"s","name":"n","command":"ls\u000A","description":null}],)"
      R"("prompts":[["p","P","ask","\u001f"]],"tools":[{"id":"x","name":"X","description":"d"},["y","Y","d","weird"]]}})");
  ASSERT_TRUE(full.has_value()) << full.error().text;
  EXPECT_EQ(serialize_toolkit_manifest(*full),
            R"({"id":"t","name":"T","version":"1","author":"aé/","permissions":{"snippets":false,"prompts":true,)"
            R"("tools":false,"network":false,"mcpRecipes":false},"contributes":{"snippets":[{"id":"s","name":"n",)"
            R"("command":"ls\n","description":null,"tags":[]}],"prompts":[{"id":"p","label":"P","mode":"ask",)"
            R"("text":"\u001f"}],"tools":[{"id":"x","name":"X","description":"d","riskClass":"read"},)"
            R"({"id":"y","name":"Y","description":"d","riskClass":"weird"}]},"signature":null})");
  EXPECT_EQ(serialize_toolkit_permissions(full->permissions),
            R"({"snippets":false,"prompts":true,"tools":false,"network":false,"mcpRecipes":false})");
  EXPECT_EQ(serialize_toolkit_contributes(ToolkitContributes{}), R"({"snippets":[],"prompts":[],"tools":[]})");

  // These 35 characters start many of the cases and are counted in their columns.
  const std::string head = R"({"id":"t","name":"T","version":"1",)";
  // When several fields are missing, the first in declaration order is named, so `id` is reported
  // before `name`. The array form needs six of its seven elements, as only the signature may be
  // left off. A NUL byte counts as ordinary trailing text and doesn't end the document; that row
  // builds its string with an explicit length, because a plain literal would stop at the NUL.
  expect_document_cases<ToolkitManifest>({
      {"no author", head + R"("permissions":{},"contributes":{}})", "missing field `author` at line 1 column 69"},
      {"no permissions", head + R"("author":"","contributes":{}})", "missing field `permissions` at line 1 column 64"},
      {"id twice", R"({"id":"t","id":"u"})", "duplicate field `id` at line 1 column 14"},
      {"id and name missing", R"({"version":"1"})", "missing field `id` at line 1 column 15"},
      {"a prompt without mode", head + R"("author":"","permissions":{},"contributes":{"prompts":[{"id":"p","label":"l","text":"x"}]}})",
       "missing field `mode` at line 1 column 123"},
      {"riskClass null", head + R"("author":"","permissions":{},"contributes":{"tools":[["x","X","d",null]]}})",
       "invalid type: null, expected a string at line 1 column 105"},
      {"snippet tags null", head + R"("author":"","permissions":{},"contributes":{"snippets":[["s","n","c",null,null]]}})",
       "invalid type: null, expected a sequence at line 1 column 113"},
      {"a byte-order mark", "\xEF\xBB\xBF" + std::string(kCanonicalMinimal), "expected value at line 1 column 1"},
      {"text after the manifest", std::string(kCanonicalMinimal) + "x", "trailing characters at line 1 column 217"},
      {"text after a NUL byte", std::string(kCanonicalMinimal) + std::string("\0x", 2),
       "trailing characters at line 1 column 217"},
      {"the array form of six", R"(["t","T","1","a",{},{}])", ""},
      {"the array form of five", R"(["t","T","1","a",{}])",
       "invalid length 5, expected struct ToolkitManifest with 7 elements at line 1 column 20"},
      {"the array form of eight", R"(["t","T","1","a",{},{},null,1])", "trailing characters at line 1 column 29"},
  });
  expect_document_cases<ToolkitPermissions>({{"an empty array", "[]", ""}, {"a string", R"("x")",
                                              "invalid type: string \"x\", expected struct ToolkitPermissions at line 1 column 3"}});
  // The text ends right after the opening bracket, so the message speaks of a list; after a comma
  // it would speak of a value.
  expect_document_cases<ToolkitContributes>({{"stored contributions cut short", R"({"snippets":[)",
                                              "EOF while parsing a list at line 1 column 13"}});
}

// Leaves the build and remote flags and the rollback id at their defaults, so the written text
// must show them as false and null. The steps are filled by position and depend on the member
// order of the step struct.
DeployPlan sample_plan() {
  DeployPlan plan;
  plan.profile_id = "deploy_1";
  plan.environment = DeployEnvironment::kStaging;
  plan.has_sync = true;
  plan.steps = {{"step_1", DeployStepKind::kSync, DeployStepTarget::kSsh, "Sync", "rsync -a", "rsync preview",
                 DeployStepRisk::kExecute},
                {"step_2", DeployStepKind::kVerify, DeployStepTarget::kLocal, "Check", "curl", "", DeployStepRisk::kRead}};
  return plan;
}

TEST(RecordsDocuments, DeployPlanWrittenStoredAndReadBack) {
  const std::string text = serialize_deploy_plan(sample_plan());
  EXPECT_EQ(text.substr(0, 100), R"({"profileId":"deploy_1","steps":[{"id":"step_1","kind":"sync","target":"ssh","summary":"Sync","comma)");
  EXPECT_TRUE(text.ends_with(R"("buildLocal":false,"hasSync":true,"hasRemoteExec":false,"environment":"staging","rollbackOfRunId":null})"));

  // Stored, the plan comes back as a value with sorted keys; reading matches keys by name.
  const auto read = read_deploy_plan(json::JsonValue(Json::parse(text)));
  ASSERT_TRUE(read.has_value()) << read.error().text;
  // The parsed value holds its keys sorted, so equal text proves that the writer restores its own
  // order and that no field is lost on the way.
  EXPECT_EQ(serialize_deploy_plan(*read), text);

  // Returns an empty string when the plan reads. Json::parse throws on bad syntax, so each plan
  // text must be valid JSON and can fail only as a mismatch.
  const auto read_error = [](const char* plan_text) {
    auto plan = read_deploy_plan(json::JsonValue(Json::parse(plan_text)));
    if (plan) return std::string();
    EXPECT_EQ(plan.error().kind, DocumentError::Kind::kMismatch) << plan_text;
    return plan.error().text;
  };
  // A complete step in array form, used by the last check, where all seven plan elements are
  // present, including a rollback id.
  const std::string step = R"(["s","sync","ssh","a","b","c","read"])";
  // Surplus elements have their own message here: eight give "invalid length 8", not trailing
  // characters. Six elements read, since only the rollback id may be left off. An enum is given as
  // its exact, case-sensitive name or as a map with that name as its single key and null as the
  // value: `{"ssh":null}` reads, `{"sync":true}` fails on its value, and two keys fail whatever
  // they hold.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "invalid length 0, expected struct DeployPlan with 7 elements"},
      {R"(["p",[],false,false,false,"production"])", ""},
      {R"(["p",[],false,false,false])", "invalid length 5, expected struct DeployPlan with 7 elements"},
      {R"(["p",[],false,false,false,"production",null,1])", "invalid length 8, expected fewer elements in array"},
      {R"({"profileId":"p","steps":[],"buildLocal":true,"hasSync":true,"hasRemoteExec":true,"note":{}})",
       "missing field `environment`"},
      {R"({"profileId":"p","steps":[["s","sync","ssh","a","b","c"]],"buildLocal":true,"hasSync":true,"hasRemoteExec":true,)"
       R"("environment":"development"})",
       "invalid length 6, expected struct DeployStep with 7 elements"},
      {R"(["p",[["s","Sync","ssh","a","b","c","read"]],false,false,false,"staging"])",
       "unknown variant `Sync`, expected one of `sync`, `local_exec`, `remote_exec`, `verify`"},
      {R"(["p",[["s",{"sync":true},"ssh","a","b","c","read"]],false,false,false,"staging"])",
       "invalid type: boolean `true`, expected unit"},
      {R"(["p",[["s",{"sync":null,"verify":null},"ssh","a","b","c","read"]],false,false,false,"staging"])",
       "invalid value: map, expected map with a single key"},
      {R"(["p",[["s","sync","remote","a","b","c","read"]],false,false,false,"staging"])",
       "unknown variant `remote`, expected `local` or `ssh`"},
      {R"(["p",[["s","sync",{"ssh":null},"a","b","c","read"]],false,false,false,"staging"])", ""},
      {R"(["p",[],false,false,false,0])", "invalid type: integer `0`, expected string or map"},
      {R"(["p",[{"id":"s","kind":"sync","target":"ssh","summary":"","command":""}],false,false,false,"staging"])",
       "missing field `preview`"},
  };
  for (const auto& [plan_text, message] : cases) EXPECT_EQ(read_error(plan_text.c_str()), message) << plan_text;
  // The joined string is a temporary, but it lives until the end of the full expression, so the
  // pointer stays valid throughout the call.
  EXPECT_EQ(read_error(("[\"p\",[" + step + "],false,false,false,\"staging\",\"run_1\"]").c_str()), "");
}

}  // namespace
}  // namespace korvelt
