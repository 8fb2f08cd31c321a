// Reading the command input records of the sessions, files, port forwards, workspaces,
// assistant, MCP, deploy and organization commands: for each reading rule a table of JSON
// text and the exact result or message the page would see.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "records/ai_input_json.h"
#include "records/deploy_input_readers.h"
#include "records/file_record_json.h"
#include "records/local_pty_input_readers.h"
#include "records/mcp_record_json.h"
#include "records/organization_record_json.h"
#include "records/port_forward_record_json.h"
#include "records/session_record_json.h"
#include "records/workspace_record_json.h"
#include "tests/unit/record_reading.h"

namespace korvelt {
namespace {

using Json = nlohmann::json;

using testing_support::read_error;

// The record a text that must read gives.
template <typename T>
T read_ok(const std::string& text) {
  // Turns the text into JSON before handing it on, so malformed text throws here and never reaches
  // a reader. The namespace qualifier is needed: a bare read_ok would find this wrapper again
  // instead of the shared helper.
  return testing_support::read_ok<T>(Json::parse(text));
}

using Reader = std::string (*)(const Json&);

// One row of a table. The reader is a plain function pointer, so read_error instantiated for
// different record types can sit side by side in one vector.
struct Case {
  const char* why;
  Reader reader;
  std::string text;
  // Compared with the whole message, not a part of it, so a change of wording, backticks or
  // quoting in a reader breaks the row.
  std::string message;  // empty: the text reads
};

// Runs each row's reader on its parsed text. A reader has to return an empty string when the text
// reads, because that is what a row with an empty message is compared with.
void expect_cases(const std::vector<Case>& cases) {
  // EXPECT_EQ rather than ASSERT_EQ lets the later rows run after a mismatch, and the streamed
  // reason and text tell which row failed. Text that isn't valid JSON is different: parse throws
  // and ends the whole test, so a bad row hides the ones after it.
  for (const auto& c : cases) EXPECT_EQ(c.reader(Json::parse(c.text)), c.message) << c.why << ": " << c.text;
}

// Base object for rows that change one field through with(). The closing brace has to be the very
// last character, since with() cuts exactly one character off the end.
constexpr const char* kConnect =
    R"({"hostId":"h","hostLabel":"web","address":"10.0.0.5","port":22,"username":"root","authMethod":"key",)"
    R"("privateKey":"key_1","cols":80,"rows":24})";
// The positional form of a connect request, with all eleven elements. The three nulls hold the
// places of the optional secrets, which can't be left out here as they can in the object form.
constexpr const char* kConnectArray = R"(["h","web","10.0.0.5",22,"root","password",null,null,null,80,24])";
// Leaves out the optional keys, such as aiPanelWidth and activeTabId, so that a row can add one
// with with(). Like kConnect it has to end in its closing brace.
constexpr const char* kSnapshot =
    R"({"version":1,"tabs":[],"aiPanelOpen":false,"aiConversationIds":[],"pinnedSnippetIds":[],)"
    R"("memoryEntryIds":[],"mcpEnabledServerIds":[]})";
// Twelve of the snapshot's fifteen positions. The ones left off the end have defaults, which
// ReadValues checks for the widgets and the active deploy profile. Being an array, it can't go
// through with().
constexpr const char* kSnapshotArray = R"([1,[],null,null,true,null,[],null,[],[],[],null])";

// Adds members to the end of an object's text. It also replaces members: the parser keeps the last
// of two equal keys, so with(kConnect, "port":70000) holds port 22 and then 70000, and the reader
// sees only 70000. The object must already have a member, or the added comma would make the text
// invalid.
std::string with(const char* object, const std::string& extra) {
  std::string text(object);
  // Drops the closing brace, which is put back after the extra members.
  text.pop_back();
  return text + "," + extra + "}";
}

// Fixes which fault is reported when a text has several. Values present are checked first, in
// sorted key order because the JSON object stores its keys sorted, and only then are missing
// fields looked for, in the record's own field order. Changing either order in a reader changes
// the message the page shows.
TEST(RecordsInputReaders, FaultsAreFoundInKeyOrderAndValuesBeforeMissingFields) {
  // The rows for MemoryInput show that missing fields don't follow the alphabet: with only a
  // title, both scope and body are absent and scope is named, though body sorts first. The rule
  // that values come first also reaches into nested records, so port 70000 inside host is reported
  // before the missing mode. The last row shows that keys are matched by case: "Shell" is an
  // unknown key, so its object is ignored instead of being refused as a bad shell.
  expect_cases({
      {"cols and rows both missing: cols first", &read_error<ConnectRequest>,
       R"({"hostId":"h","hostLabel":"l","address":"a","port":22,"username":"u","authMethod":"agent"})",
       "missing field `cols`"},
      {"bindPort sorts before enabled", &read_error<PortForwardInput>,
       R"({"hostId":"h","label":"l","kind":"local","bindPort":"22","enabled":"yes"})",
       "invalid type: string \"22\", expected u16"},
      {"a bad value before a missing kind", &read_error<PortForwardInput>,
       R"({"hostId":"h","label":"l","bindPort":1,"targetPort":70000})", "invalid value: integer `70000`, expected u16"},
      {"label missing before bindPort", &read_error<PortForwardInput>, R"({"hostId":"h","kind":"local"})",
       "missing field `label`"},
      {"a bad port inside the host before a missing mode", &read_error<ChatRequest>,
       R"({"userMessage":"m","stream":false,"host":{"port":70000}})", "invalid value: integer `70000`, expected u16"},
      {"an item fault before a missing destination", &read_error<TransferRequest>,
       R"({"source":{"protocol":"local","path":""},"items":[{"path":1,"name":"n","kind":"file"}]})",
       "invalid type: integer `1`, expected a string"},
      {"a budget fault before a missing previewContext", &read_error<AiSettingsUpdate>,
       R"({"enabled":true,"localOnly":false,"contextCharBudget":"x"})", "invalid type: string \"x\", expected u32"},
      {"branch before syncStrategy", &read_error<DeployProfileInput>,
       R"({"name":"n","hostId":"h","localPath":"l","remotePath":"r","environment":"staging"})",
       "missing field `branch`"},
      {"planId before outcome", &read_error<PlanDecision>, "{}", "missing field `planId`"},
      {"orgSlug", &read_error<EnterpriseOrgInput>, R"({"orgName":"o"})", "missing field `orgSlug`"},
      {"scope before body", &read_error<MemoryInput>, R"({"title":null})", "missing field `scope`"},
      {"memory body", &read_error<MemoryInput>, R"({"scope":"global"})", "missing field `body`"},
      {"eventType though never checked later", &read_error<TimelineRecordInput>, R"({"sessionId":"s","title":"t"})",
       "missing field `eventType`"},
      {"command even for http", &read_error<McpServerInput>, R"({"name":"n","transport":"http","url":"u"})",
       "missing field `command`"},
      {"memoryEntryIds with every optional present", &read_error<WorkspaceSnapshot>,
       R"({"version":1,"tabs":[],"activeTabId":"t","activeHostId":"h","aiPanelOpen":true,"aiPanelWidth":3,)"
       R"("aiConversationIds":[],"activeConversationId":"c","pinnedSnippetIds":[],"mcpEnabledServerIds":[],)"
       R"("sidebarCollapsed":true,"monitoringWidgets":[],"deployProfileIds":[],"activeDeployProfileId":"d"})",
       "missing field `memoryEntryIds`"},
      {"an unknown key is skipped whatever it holds", &read_error<OpenLocalPtyRequest>,
       R"({"cols":80,"rows":24,"Shell":{"x":[1]}})", ""},
  });
}

// Separates two kinds of number fault. A whole number outside the field's range is an invalid
// value, while a number written with a decimal point is an invalid type, even when it is whole:
// 22.0 is refused just as 22.5 is, because the parser stores both as floating point.
TEST(RecordsInputReaders, NumberRanges) {
  // The u16 rows test both edges: 0 and 65535 read, -1 and 65536 don't. A tab's cols of 100000
  // reads because that field is u32. The limit is signed, so -3 reads, and 9223372036854775808 is
  // one more than the largest i64; the parser still holds it as an unsigned integer, which is why
  // the message says integer and not floating point.
  expect_cases({
      {"port 0 reads", &read_error<ConnectRequest>, with(kConnect, R"("port":0)"), ""},
      {"port 65535 reads", &read_error<ConnectRequest>, with(kConnect, R"("port":65535)"), ""},
      {"port 70000", &read_error<ConnectRequest>, with(kConnect, R"("port":70000)"),
       "invalid value: integer `70000`, expected u16"},
      {"port -1", &read_error<ConnectRequest>, with(kConnect, R"("port":-1)"), "invalid value: integer `-1`, expected u16"},
      {"port 22.5", &read_error<ConnectRequest>, with(kConnect, R"("port":22.5)"),
       "invalid type: floating point `22.5`, expected u16"},
      {"port 22.0", &read_error<ConnectRequest>, with(kConnect, R"("port":22.0)"),
       "invalid type: floating point `22.0`, expected u16"},
      {"rows 24.0", &read_error<OpenLocalPtyRequest>, R"({"cols":80,"rows":24.0})",
       "invalid type: floating point `24.0`, expected u16"},
      {"cols 65536", &read_error<OpenLocalPtyRequest>, R"({"cols":65536,"rows":24})",
       "invalid value: integer `65536`, expected u16"},
      {"cols 1000 is the service's to clamp", &read_error<OpenLocalPtyRequest>, R"({"cols":1000,"rows":0})", ""},
      {"tab cols 100000 read as u32", &read_error<WorkspaceTab>,
       R"({"sessionId":"s","hostId":"","hostLabel":"t","cols":100000,"rows":0})", ""},
      {"panel width 320.5", &read_error<WorkspaceSnapshot>, with(kSnapshot, R"("aiPanelWidth":320.5)"),
       "invalid type: floating point `320.5`, expected u32"},
      {"budget -1", &read_error<AiSettingsUpdate>,
       R"({"enabled":true,"localOnly":false,"previewContext":true,"contextCharBudget":-1})",
       "invalid value: integer `-1`, expected u32"},
      {"limit -3 is a value", &read_error<DeployRunListArgs>, R"({"limit":-3})", ""},
      {"limit 2.5", &read_error<DeployRunListArgs>, R"({"limit":2.5})", "invalid type: floating point `2.5`, expected i64"},
      {"limit past i64", &read_error<DeployAuditExportArgs>, R"({"profileId":"p","limit":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"ftp port 70000", &read_error<FileEndpoint>, R"({"protocol":"ftp","path":"/","port":70000})",
       "invalid value: integer `70000`, expected u16"},
  });
}

// An enumeration reads from its exact name or from an object with that name as its single key and
// null as the value. Names are matched by case and punctuation, and neither a position number nor
// a null is accepted.
TEST(RecordsInputReaders, EnumerationForms) {
  // Cut off right after the kind key, so each row supplies the value and the object's closing
  // brace. That is why the rows with an object value end in two braces.
  const std::string pf = R"({"hostId":"h","label":"l","bindPort":8080,"kind":)";
  // Ends in a comma, so each row goes on with environment and syncStrategy and closes the object.
  // In a row that must fail, the other of the two is valid, which leaves one possible fault.
  const std::string deploy = R"({"name":"n","hostId":"h","localPath":"l","remotePath":"r","branch":"main",)";
  // The accepted object rows matter as much as the refused ones: {"remote":null} has to read like
  // "remote", while {"staging":true} fails on the value under the name, not on the name.
  expect_cases({
      {"kind as a single-key object", &read_error<PortForwardInput>, pf + R"({"remote":null}})", ""},
      {"kind capitalised", &read_error<PortForwardInput>, pf + R"("Local"})",
       "unknown variant `Local`, expected one of `local`, `remote`, `dynamic`"},
      {"kind object with two names", &read_error<PortForwardInput>, pf + R"({"local":null,"remote":null}})",
       "invalid value: map, expected map with a single key"},
      {"kind by position", &read_error<PortForwardInput>, pf + "0}", "invalid type: integer `0`, expected string or map"},
      {"auth method as object", &read_error<ConnectRequest>, with(kConnect, R"("authMethod":{"key":null})"), ""},
      {"auth method capitalised", &read_error<ConnectRequest>, with(kConnect, R"("authMethod":"Key")"),
       "unknown variant `Key`, expected one of `password`, `key`, `agent`"},
      {"git_push with an underscore", &read_error<DeployProfileInput>,
       deploy + R"("environment":"production","syncStrategy":"git_push"})", ""},
      {"git-push with a hyphen", &read_error<DeployProfileInput>,
       deploy + R"("environment":"production","syncStrategy":"git-push"})",
       "unknown variant `git-push`, expected one of `rsync`, `git_push`, `sftp`"},
      {"environment unit not null", &read_error<DeployProfileInput>,
       deploy + R"("environment":{"staging":true},"syncStrategy":"sftp"})", "invalid type: boolean `true`, expected unit"},
      {"environment null", &read_error<DeployProfileInput>, deploy + R"("environment":null,"syncStrategy":"sftp"})",
       "invalid type: null, expected string or map"},
  });
}

// Null and a missing key aren't interchangeable. Null reads as absent for optional fields, but a
// field with a default takes it only when its key is missing, so "bindHost":null is a fault and
// not 127.0.0.1.
TEST(RecordsInputReaders, NullsAndDefaults) {
  // Lists differ by record and have to stay that way: null reads as empty for compareTargets and
  // for memory tags, but is refused for runbook tags and for an organization's blockedTools.
  // Faults about a nested record name the struct that was expected, and faults about a list
  // element describe the element, not the list. The row with the tab "t" leaves out the other
  // snapshot fields on purpose, since the bad element is found before they are missed.
  expect_cases({
      {"password null is no password", &read_error<ConnectRequest>, with(kConnect, R"("password":null)"), ""},
      {"bindHost null is not the default", &read_error<PortForwardInput>,
       R"({"hostId":"h","label":"l","kind":"local","bindPort":1,"bindHost":null})", "invalid type: null, expected a string"},
      {"enabled null is not the default", &read_error<PortForwardInput>,
       R"({"hostId":"h","label":"l","kind":"local","bindPort":1,"enabled":null})", "invalid type: null, expected a boolean"},
      {"source null", &read_error<TransferRequest>, R"({"source":null,"items":[],"destination":["local",""]})",
       "invalid type: null, expected struct FileEndpoint"},
      {"items as an object", &read_error<DeleteRequest>, R"({"endpoint":["local",""],"items":{}})",
       "invalid type: map, expected a sequence"},
      {"an item that is a string", &read_error<DeleteRequest>, R"({"endpoint":["local",""],"items":["a"]})",
       "invalid type: string \"a\", expected struct TransferItem"},
      {"an item without kind", &read_error<TransferRequest>,
       R"({"source":["local",""],"destination":["local",""],"items":[{"path":"p","name":"n"}]})",
       "missing field `kind`"},
      {"stream null", &read_error<ChatRequest>, R"({"mode":"ask","userMessage":"","stream":null})",
       "invalid type: null, expected a boolean"},
      {"compareTargets null reads as empty", &read_error<ChatRequest>,
       R"({"mode":"ask","userMessage":"","stream":true,"compareTargets":null})", ""},
      {"compareTargets as an object", &read_error<ChatRequest>,
       R"({"mode":"ask","userMessage":"","stream":true,"compareTargets":{}})", "invalid type: map, expected a sequence"},
      {"a selection given as text", &read_error<ChatRequest>,
       R"({"mode":"ask","userMessage":"","stream":true,"selection":"s"})",
       "invalid type: string \"s\", expected struct ContextSelection"},
      {"planFollowUp as text", &read_error<ChatRequest>,
       R"({"mode":"ask","userMessage":"","stream":true,"planFollowUp":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"a session without kind", &read_error<ChatRequest>,
       R"({"mode":"ask","userMessage":"","stream":true,"session":{"sessionId":"s"}})", "missing field `kind`"},
      {"memory tags null read as none", &read_error<MemoryInput>, R"({"scope":"host","body":"b","tags":null})", ""},
      {"runbook tags null", &read_error<RunbookInput>, R"({"title":"t","body":"b","tags":null})",
       "invalid type: null, expected a sequence"},
      {"dryRun null", &read_error<DeployPlanBuildArgs>, R"({"profileId":"p","dryRun":null})",
       "invalid type: null, expected a boolean"},
      {"org lists null", &read_error<EnterpriseOrgInput>, R"({"orgName":"o","orgSlug":"s","blockedTools":null})",
       "invalid type: null, expected a sequence"},
      {"allowedProviders as one text", &read_error<EnterpriseOrgInput>,
       R"({"orgName":"o","orgSlug":"s","allowedProviders":"openai"})", "invalid type: string \"openai\", expected a sequence"},
      {"mcp enabled null", &read_error<McpServerInput>, R"({"name":"n","command":"c","enabled":null})",
       "invalid type: null, expected a boolean"},
      {"mcp args with a number", &read_error<McpServerInput>, R"({"name":"n","command":"c","args":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {"argumentsJson as an object", &read_error<McpPlanExecuteInput>,
       R"({"planId":"p","serverId":"s","toolName":"t","argumentsJson":{}})", "invalid type: map, expected a string"},
      {"modeModels value a number", &read_error<AiSettingsUpdate>,
       R"({"enabled":true,"localOnly":false,"previewContext":true,"modeModels":{"ask":1}})",
       "invalid type: integer `1`, expected a string"},
      {"modeModels as a list", &read_error<AiSettingsUpdate>,
       R"({"enabled":true,"localOnly":false,"previewContext":true,"modeModels":[]})",
       "invalid type: sequence, expected a map"},
      {"aiPanelOpen null", &read_error<WorkspaceSnapshot>,
       R"({"version":1,"tabs":[],"aiPanelOpen":null,"aiConversationIds":[],"pinnedSnippetIds":[],)"
       R"("memoryEntryIds":[],"mcpEnabledServerIds":[]})",
       "invalid type: null, expected a boolean"},
      {"a tab that is a string", &read_error<WorkspaceSnapshot>, R"({"tabs":["t"]})",
       "invalid type: string \"t\", expected struct WorkspaceTab"},
      {"snapshot as a number", &read_error<WorkspaceInput>, R"({"name":"w","snapshot":1})",
       "invalid type: integer `1`, expected struct WorkspaceSnapshot"},
  });
}

// Records also read from arrays, field by position. Optional fields get no leniency here: they
// have to be written as null, as [80,24] without a shell shows. Only fields with a default may be
// left off the end.
TEST(RecordsInputReaders, PositionalLengths) {
  // Gives the text of a chat request cut to its first n elements. n must not be above 20, the
  // number of elements in the full array, or the erase would start past the end.
  const auto fifteen_element_chat = [](std::size_t n) {
    Json chat = Json::parse(
        R"(["ask","m",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,false,"d"])");
    // The cast makes the offset signed, as iterator arithmetic expects. With n of 19 only the
    // final "d" goes.
    chat.erase(chat.begin() + static_cast<long>(n), chat.end());
    // Back to text, because a row holds text and expect_cases parses it again.
    return chat.dump();
  };
  // For an array that is too short, the length in the message is the position where reading
  // stopped, not always the array's size. ["h","l","local"] has three elements, but bindHost at
  // index 3 takes its default, so reading stops at index 4 and the message says 4. In the same way
  // ["o","s"] passes three defaults and reports 5, while ["o"] stops at once and reports 1. An
  // array that is too long reports its real size, with a different ending.
  expect_cases({
      {"connect needs all eleven", &read_error<ConnectRequest>, R"(["h","l","a",22,"u","agent",null,null,null,80])",
       "invalid length 10, expected struct ConnectRequest with 11 elements"},
      {"connect with a twelfth", &read_error<ConnectRequest>, R"(["h","l","a",22,"u","agent",null,null,null,80,24,1])",
       "invalid length 12, expected fewer elements in array"},
      {"pty needs shell as null", &read_error<OpenLocalPtyRequest>, "[80,24]",
       "invalid length 2, expected struct OpenLocalPtyRequest with 3 elements"},
      {"port forward without enabled", &read_error<PortForwardInput>, R"(["h","l","local","0.0.0.0",1,null,null])", ""},
      {"port forward of three skips the bindHost default", &read_error<PortForwardInput>, R"(["h","l","local"])",
       "invalid length 4, expected struct PortForwardInput with 8 elements"},
      {"endpoint of protocol and path", &read_error<FileEndpoint>, R"(["sftp","/"])", ""},
      {"endpoint of one", &read_error<FileEndpoint>, R"(["sftp"])",
       "invalid length 1, expected struct FileEndpoint with 7 elements"},
      {"mixed forms across levels", &read_error<TransferRequest>,
       R"([{"protocol":"local","path":""},[["/a","a","dir"]],["sftp","/","h"]])", ""},
      {"mkdir of one", &read_error<MkdirRequest>, R"([["local",""]])",
       "invalid length 1, expected struct MkdirRequest with 2 elements"},
      {"chat of nineteen", &read_error<ChatRequest>, fifteen_element_chat(19), ""},
      {"chat of fourteen skips the compareTargets default", &read_error<ChatRequest>, fifteen_element_chat(14),
       "invalid length 15, expected struct ChatRequest with 20 elements"},
      {"context host of seven", &read_error<ContextHost>, R"([null,null,null,null,null,null,null])",
       "invalid length 7, expected struct ContextHost with 8 elements"},
      {"active session kind null", &read_error<ActiveSession>, R"(["s",null,null])",
       "invalid type: null, expected a string"},
      {"plan decision of two", &read_error<PlanDecision>, R"(["p","approved"])",
       "invalid length 2, expected struct PlanDecision with 3 elements"},
      {"runbook without tags", &read_error<RunbookInput>, R"(["t","b"])", ""},
      {"memory needs all six", &read_error<MemoryInput>, R"(["global",null,null,"b",null])",
       "invalid length 5, expected struct MemoryInput with 6 elements"},
      {"timeline of seven", &read_error<TimelineRecordInput>, R"(["s","e","t",null,null,null,null])",
       "invalid length 7, expected struct TimelineRecordInput with 8 elements"},
      {"mcp of six", &read_error<McpServerInput>, R"(["n","stdio",null,"c",[],null])", ""},
      {"mcp of one takes the transport default", &read_error<McpServerInput>, R"(["n"])",
       "invalid length 2, expected struct McpServerInput with 10 elements"},
      {"deploy profile of seven", &read_error<DeployProfileInput>, R"(["n","h","l","r","staging","main","rsync"])", ""},
      {"deploy profile of six", &read_error<DeployProfileInput>, R"(["n","h","l","r","staging","main"])",
       "invalid length 6, expected struct DeployProfileInput with 16 elements"},
      {"plan build of one", &read_error<DeployPlanBuildArgs>, R"(["p"])", ""},
      {"run start of one", &read_error<DeployRunStartArgs>, R"(["p"])", ""},
      {"run list of two nulls", &read_error<DeployRunListArgs>, "[null,null]", ""},
      {"run list of one null", &read_error<DeployRunListArgs>, "[null]",
       "invalid length 1, expected struct DeployRunListArgs with 2 elements"},
      {"rollback of one", &read_error<DeployRollbackArgs>, R"(["p"])",
       "invalid length 1, expected struct DeployRollbackArgs with 2 elements"},
      {"audit of two", &read_error<DeployAuditExportArgs>, R"(["p",null])",
       "invalid length 2, expected struct DeployAuditExportArgs with 3 elements"},
      {"org of five", &read_error<EnterpriseOrgInput>, R"(["o","s",[],[],true])",
       "invalid length 5, expected struct EnterpriseOrgInput with 8 elements"},
      {"org of two", &read_error<EnterpriseOrgInput>, R"(["o","s"])",
       "invalid length 5, expected struct EnterpriseOrgInput with 8 elements"},
      {"org of one", &read_error<EnterpriseOrgInput>, R"(["o"])",
       "invalid length 1, expected struct EnterpriseOrgInput with 8 elements"},
      {"shared snippet without tags", &read_error<EnterpriseSharedSnippetInput>, R"(["n","c",null])", ""},
      {"workspace input needs all three", &read_error<WorkspaceInput>, R"(["w",null])",
       "invalid length 2, expected struct WorkspaceInput with 3 elements"},
      {"snapshot of twelve", &read_error<WorkspaceSnapshot>, kSnapshotArray, ""},
      {"snapshot of sixteen", &read_error<WorkspaceSnapshot>, R"([1,[],null,null,true,null,[],null,[],[],[],null,[],[],null,1])",
       "invalid length 16, expected fewer elements in array"},
      {"tab of six", &read_error<WorkspaceTab>, R"(["s","h","l",80,24,null])",
       "invalid length 6, expected struct WorkspaceTab with 7 elements"},
      {"ai settings of ten", &read_error<AiSettingsUpdate>, R"([true,null,null,false,true,null,null,null,null,null])",
       "invalid length 10, expected struct AiSettingsUpdate with 11 elements"},
      {"tool call of three", &read_error<McpPlanExecuteInput>, R"(["p","s","t"])",
       "invalid length 3, expected struct McpPlanExecuteInput with 4 elements"},
  });
}

// The tables above only show whether a text reads. This test checks what ends up in the record,
// mainly that absent, null and empty stay distinct where the record can tell them apart.
TEST(RecordsInputReaders, ReadValues) {
  const auto connect = read_ok<ConnectRequest>(kConnectArray);
  EXPECT_EQ(connect.auth_method, AuthMethod::kPassword);
  // The three nulls in the array leave these unset instead of filling them with empty text.
  EXPECT_FALSE(connect.password || connect.private_key || connect.key_fingerprint);
  // An empty password is still a password. An unset one would not compare equal to "", so this
  // also proves that the field is present.
  EXPECT_EQ(read_ok<ConnectRequest>(with(kConnect, R"("password":"")")).password, "");

  // Port 0 and the object form of kind are both accepted, and bindHost is left out so that its
  // default shows.
  const auto rule = read_ok<PortForwardInput>(R"({"hostId":"h","label":"l","kind":{"dynamic":null},"bindPort":0})");
  EXPECT_EQ(rule.bind_host, "127.0.0.1");
  EXPECT_EQ(rule.kind, PortForwardKind::kDynamic);
  EXPECT_FALSE(rule.target_host || rule.target_port || rule.enabled);

  const auto pty = read_ok<OpenLocalPtyRequest>(R"({"cols":0,"rows":0,"shell":""})");
  // Empty text is kept as given and isn't turned into a default shell.
  EXPECT_EQ(pty.shell, "");

  const auto endpoint = read_ok<FileEndpoint>(R"({"protocol":"SFTP","path":"","port":null})");
  EXPECT_EQ(endpoint.protocol, "SFTP");  // judged by the file commands
  // The null port and the keys that are missing altogether give the same result, an unset field.
  EXPECT_FALSE(endpoint.host_id || endpoint.password || endpoint.address || endpoint.port || endpoint.username);

  // Reads the context host in both forms within one request: as an object under host, and as an
  // array of eight inside compareTargets.
  const auto chat = read_ok<ChatRequest>(R"({"mode":"ask","userMessage":"","stream":false,"host":{"tags":null,)"
                                         R"("authMethod":"Password"},"compareTargets":[["h",null,null,22,null,null,null,null]]})");
  // ASSERT stops the test here, because the next lines dereference the host.
  ASSERT_TRUE(chat.host.has_value());
  EXPECT_TRUE(chat.host->tags.empty());
  // In a context host the auth method is plain text and keeps its capital, while a connect request
  // would refuse "Password" as an unknown variant.
  EXPECT_EQ(chat.host->auth_method, "Password");
  // The size has to be certain before the first element is used below.
  ASSERT_EQ(chat.compare_targets.size(), 1u);
  // The port is the fourth position of the array form, so this catches a shift in the field order.
  EXPECT_EQ(chat.compare_targets[0].port, 22);
  EXPECT_FALSE(chat.session || chat.selection || chat.deploy_profile_id);

  // With transport left out, stdio is filled in. The empty command shows that the reader requires
  // the key but not any content.
  const auto mcp = read_ok<McpServerInput>(R"({"name":"n","command":""})");
  EXPECT_EQ(mcp.transport, "stdio");
  EXPECT_FALSE(mcp.enabled || mcp.allow_all_tools || mcp.url || mcp.cwd);

  // Sets the two kinds of emptiness side by side: a null includeHostNotes comes out unset, while
  // an empty modeModels object comes out as a map that is present and has no entries.
  const auto settings = read_ok<AiSettingsUpdate>(
      R"({"enabled":true,"localOnly":false,"previewContext":true,"includeHostNotes":null,"modeModels":{}})");
  EXPECT_FALSE(settings.include_host_notes.has_value());
  ASSERT_TRUE(settings.mode_models.has_value());
  EXPECT_TRUE(settings.mode_models->empty());

  // The environment uses its object form inside a positional record, and the array stops after
  // seven of sixteen fields, so the rest come from defaults.
  const auto profile = read_ok<DeployProfileInput>(R"(["n","h","l","r",{"production":null},"main","sftp"])");
  EXPECT_EQ(profile.environment, DeployEnvironment::kProduction);
  EXPECT_FALSE(profile.build_local || profile.artifact_path);

  const auto org = read_ok<EnterpriseOrgInput>(R"({"orgName":" ","orgSlug":"s","allowedProviders":["a","","a"]})");
  // The list is taken as it stands, with its order, its empty entry and its duplicate kept.
  EXPECT_EQ(org.allowed_providers, (std::vector<std::string>{"a", "", "a"}));
  EXPECT_FALSE(org.require_local_only_prod);

  // A positional snapshot nested in an object. The std::string is needed because two character
  // pointers can't be joined with +.
  const auto input = read_ok<WorkspaceInput>(std::string(R"({"name":"w","snapshot":)") + kSnapshotArray + "}");
  // The widgets come after the twelve elements given, so this is the default and not a value read
  // from the text.
  EXPECT_TRUE(input.snapshot.monitoring_widgets.empty());
  EXPECT_FALSE(input.snapshot.active_deploy_profile_id.has_value());

  // The layout is free-form JSON that the record carries without giving it a structure of its own.
  const auto tab = read_ok<WorkspaceTab>(R"(["s","","t",80,24,null,{"b":1,"a":[null]}])");
  ASSERT_TRUE(tab.layout.has_value());
  // Compares JSON values and not text, so the different key order in the two literals doesn't
  // matter.
  EXPECT_EQ(tab.layout->get(), Json::parse(R"({"a":[null],"b":1})"));
  // A null layout means that there is no layout; it isn't stored as a JSON null.
  EXPECT_FALSE(read_ok<WorkspaceTab>(R"(["s","","t",80,24,null,null])").layout.has_value());
}

}  // namespace
}  // namespace korvelt
