// Writing the result, event and document records: for each writer a golden text with
// every optional value absent, and texts with escapes, floats and free JSON values.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "records/ai_input_json.h"
#include "records/ai_library_record_json.h"
#include "records/ai_run_record_writers.h"
#include "records/deploy_plan_json.h"
#include "records/deploy_record_writers.h"
#include "records/file_record_json.h"
#include "records/marketplace_record_json.h"
#include "records/mcp_record_json.h"
#include "records/organization_record_json.h"
#include "records/port_forward_record_json.h"
#include "records/provider_document_json.h"
#include "app/reply_body.h"
#include "records/session_record_json.h"
#include "records/toolkit_record_json.h"
#include "records/workspace_record_json.h"

namespace korvelt {
namespace {

using Json = nlohmann::json;

// Texts are compared as plain strings, not as parsed JSON, so member order, spacing and number
// format all count. Moving one member breaks a test even though a JSON reader would see the same
// value.
template <typename T>
std::string body(const T& result) {
  // The record goes through the same call that builds a reply body, so a test covers the record's
  // writer and that step together.
  auto outcome = json_reply_body(result);
  EXPECT_TRUE(outcome.has_value());
  // A failed write returns the error's body instead of stopping, so the caller's comparison also
  // fails and shows the error text. ASSERT_TRUE is no option here, because it can't be used in a
  // function that returns a value.
  return outcome ? *outcome : outcome.error().body;
}

// The brace lists fill fields by position. A new field in the middle of a record shifts the values
// behind it, which may still compile when neighbouring types convert, so check the lists here
// after such a change.
TEST(RecordsWriters, SessionRecordsAndEvents) {
  EXPECT_EQ(body(SessionInfo{"s1", "h1", "web", "10.0.0.5", 22, SessionState::kOpeningPty, 1700000000}),
            R"({"id":"s1","hostId":"h1","hostLabel":"web","address":"10.0.0.5","port":22,"status":"opening_pty",)"
            R"("startedAt":1700000000})");
  // An absent reason is written as null, not left out, so a reader finds the same keys in both
  // forms of the event.
  EXPECT_EQ(body(SessionStatusEvent{"s1", SessionState::kConnecting, std::nullopt}),
            R"({"sessionId":"s1","status":"connecting","reason":null})");
  // Enum values appear as snake_case words: kHostKey becomes host_key, as kOpeningPty became
  // opening_pty above.
  EXPECT_EQ(body(SessionStatusEvent{"s1", SessionState::kFailed, DisconnectReason::kHostKey}),
            R"({"sessionId":"s1","status":"failed","reason":"host_key"})");
  EXPECT_EQ(body(SessionRemovedEvent{"s1", DisconnectReason::kUser}), R"({"sessionId":"s1","reason":"user"})");
  EXPECT_EQ(body(HostKeyPrompt{"s1", "db:22", 22, "ssh-ed25519", "ed25519", "SHA256:x", false, true}),
            R"({"sessionId":"s1","address":"db:22","port":22,"algorithm":"ssh-ed25519","keyType":"ed25519",)"
            R"("fingerprint":"SHA256:x","alreadyKnown":false,"conflict":true})");
  // The byte 0xff isn't valid UTF-8 and so can't stand in JSON text as it is. Base64 splits its
  // eight bits into 111111 and 110000, values 63 and 48, giving / and w, then two padding signs.
  // The slash must stay unescaped.
  EXPECT_EQ(body(SshDataEvent{"s1", Base64Text::encode("\xff")}), R"({"sessionId":"s1","data":"/w=="})");
  // The expected text is a raw string, so its backslashes are real characters: the quote and the
  // line break in the message must each come out as a two-character escape.
  EXPECT_EQ(body(SshErrorEvent{"s1", "Connection \"lost\".\n"}), R"({"sessionId":"s1","message":"Connection \"lost\".\n"})");
}

TEST(RecordsWriters, PortForwardAndFileRecords) {
  // The two empty braces are the target host and port. Both must read null for a dynamic rule,
  // while enabled is written as false.
  PortForwardRule rule{"pf-1", "h1", "db", PortForwardKind::kDynamic, "127.0.0.1", 1080, {}, {}, false, 1, 2};
  EXPECT_EQ(body(rule), R"({"id":"pf-1","hostId":"h1","label":"db","kind":"dynamic","bindHost":"127.0.0.1",)"
                        R"("bindPort":1080,"targetHost":null,"targetPort":null,"enabled":false,"createdAt":1,"updatedAt":2})");
  PortForwardStatus running{"pf-2", "web", PortForwardKind::kLocal, "127.0.0.1", 8080, "localhost", 8080, "active", {}};
  // A list is written as a bare array at the top level, with no object around it.
  EXPECT_EQ(body(std::vector<PortForwardStatus>{running}),
            R"([{"forwardId":"pf-2","label":"web","kind":"local","bindHost":"127.0.0.1","bindPort":8080,)"
            R"("targetHost":"localhost","targetPort":8080,"status":"active","error":null}])");

  // An empty folder gives an empty array, never null, so a reader can loop over entries without a
  // check.
  EXPECT_EQ(body(FileListing{"/empty", {}, false}), R"({"path":"/empty","entries":[],"truncated":false})");
  // The size 5000000000 is above 4294967295, the largest 32-bit value, so a writer that narrows it
  // fails here. The link has no size and must show null, which differs from a size of 0.
  FileListing listing{"/", {{"link", "/link", "symlink", {}}, {"big", "/big", "file", 5000000000ull}}, true};
  EXPECT_EQ(body(listing), R"({"path":"/","entries":[{"name":"link","path":"/link","kind":"symlink","size":null},)"
                           R"({"name":"big","path":"/big","kind":"file","size":5000000000}],"truncated":true})");
  // Zero counts are written out. Only the optional message turns into null.
  EXPECT_EQ(body(TransferSummary{}), R"({"files":0,"directories":0,"skipped":0,"message":null})");
}

// Sets the version alone, so everything else in the expected text comes from the defaults of the
// snapshot type. Both the bare and the filled workspace checks start from it.
WorkspaceSnapshot bare_snapshot() {
  WorkspaceSnapshot snapshot;
  snapshot.version = 1;
  return snapshot;
}

TEST(RecordsWriters, WorkspaceWithFreeJsonSortedByKey) {
  // Pins the whole snapshot text once, through its own encoder. The checks on the full workspace
  // below can then look at parts only.
  EXPECT_EQ(encode_workspace_snapshot(bare_snapshot()).value(),
            R"({"version":1,"tabs":[],"activeTabId":null,"activeHostId":null,"aiPanelOpen":false,"aiPanelWidth":null,)"
            R"("aiConversationIds":[],"activeConversationId":null,"pinnedSnippetIds":[],"memoryEntryIds":[],)"
            R"("mcpEnabledServerIds":[],"sidebarCollapsed":null,"monitoringWidgets":[],"deployProfileIds":[],)"
            R"("activeDeployProfileId":null})");

  Workspace workspace;
  workspace.id = "w1";
  workspace.name = "ops";
  workspace.snapshot = bare_snapshot();
  // The layout is free JSON, given with b before a and z before y. It must come out sorted at both
  // levels, as a, then b holding y and z, while the tab's own members keep the writer's fixed
  // order. The accented letter stays as UTF-8 and 2.5 keeps its fraction.
  WorkspaceTab tab{"s1", "", "Local", 80, 24, "local", json::JsonValue(Json::parse(R"({"b":{"z":1,"y":2.5},"a":"é/"})"))};
  workspace.snapshot.tabs.push_back(tab);
  // A default JsonValue must be written as null and keep its place in the list, so the result is
  // [null,3] and not [3].
  workspace.snapshot.monitoring_widgets = {json::JsonValue(), json::JsonValue(Json(3))};
  workspace.created_at = 5;
  workspace.updated_at = 6;
  const std::string text = body(workspace);
  EXPECT_TRUE(text.starts_with(R"({"id":"w1","name":"ops","description":null,"snapshot":{"version":1,"tabs":[)")) << text;
  EXPECT_NE(text.find(R"("tabs":[{"sessionId":"s1","hostId":"","hostLabel":"Local","cols":80,"rows":24,"kind":"local",)"
                      R"("layout":{"a":"é/","b":{"y":2.5,"z":1}}}])"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("monitoringWidgets":[null,3])"), std::string::npos) << text;
  // The timestamps belong to the workspace, so they must follow the closed snapshot object.
  EXPECT_TRUE(text.ends_with(R"("createdAt":5,"updatedAt":6})"));
}

TEST(RecordsWriters, AssistantRunRecords) {
  // The absent parts differ in form: plans and memoryProposals are lists and give [], while
  // snippetProposal is a single optional record and gives null.
  ChatResult result{"r1", "c1", "no plans", {}, "echo", "m", {}, {}};
  EXPECT_EQ(body(result), R"({"runId":"r1","conversationId":"c1","assistantText":"no plans","plans":[],"provider":"echo",)"
                          R"("model":"m","memoryProposals":[],"snippetProposal":null})");

  AiPlan plan;
  plan.id = "p1";
  plan.conversation_id = "c1";
  plan.run_id = "r1";
  plan.title = "Run on srv";
  plan.target = {"mcp", {}, "srv", {}};
  plan.action = {"a1", "read_file", "Proposed shell command", ToolRiskClass::kExternalNetwork, {"talks out"}};
  plan.created_at = 9;
  plan.plan_group_id = "g1";
  plan.plan_kind = "mcp";
  plan.mcp_server_id = "s1";
  plan.mcp_tool_name = "read_file";
  // This field is a string that happens to hold JSON. It must be written as an escaped string,
  // unlike a tab's layout, which is nested as an object. A reader has to parse it a second time.
  plan.mcp_arguments_json = R"({"path":"/etc"})";
  // stepIndex and stepCount are not set above, so the two 1s are the plan's defaults: a lone plan
  // reads as step 1 of 1.
  EXPECT_EQ(body(plan), R"({"id":"p1","conversationId":"c1","runId":"r1","title":"Run on srv",)"
                        R"("target":{"kind":"mcp","sessionId":null,"hostLabel":"srv","address":null},)"
                        R"("action":{"id":"a1","command":"read_file","summary":"Proposed shell command",)"
                        R"("risk":"external_network","reasons":["talks out"]},"createdAt":9,"stepIndex":1,"stepCount":1,)"
                        R"("planGroupId":"g1","targetHosts":[],"planKind":"mcp","mcpServerId":"s1","mcpToolName":"read_file",)"
                        R"("mcpArgumentsJson":"{\"path\":\"/etc\"}"})");

  EXPECT_EQ(body(MemoryProposal{"m1", {}, "b", "global", {}}),
            R"({"id":"m1","title":null,"body":"b","scope":"global","scopeId":null})");
  // A tab character in streamed text must be escaped, since JSON allows no raw control characters
  // inside a string.
  EXPECT_EQ(body(AiStreamDelta{"r", "c", "\t"}), R"({"runId":"r","conversationId":"c","delta":"\t"})");
  EXPECT_EQ(body(AiErrorEvent{"r", "c", "x"}), R"({"runId":"r","conversationId":"c","message":"x"})");
  EXPECT_EQ(body(PlanDecision{"p1", "Approved", {}}), R"({"planId":"p1","outcome":"Approved","command":null})");
  // The outer braces make the list and the inner ones its single element.
  EXPECT_EQ(body(std::vector<AiToolInfo>{{"t", "t", "d", "execute", true}}),
            R"([{"id":"t","name":"t","description":"d","riskClass":"execute","requiresApproval":true}])");
  EXPECT_EQ(body(AiProviderInfo{"echo", "Echo", false, "echo-1", {}}),
            R"({"id":"echo","label":"Echo","needsApiKey":false,"defaultModel":"echo-1","models":[]})");
}

TEST(RecordsWriters, AssistantLibraryRecords) {
  // Only updated_at is set, so this text also pins the default settings: assistant disabled,
  // preview on, strict redaction and a budget of 16000. Changing a default in the record has to
  // change this text too.
  AiSettings settings;
  settings.updated_at = 7;
  EXPECT_EQ(body(settings), R"({"id":"default","enabled":false,"defaultProvider":null,"defaultModel":null,"localOnly":false,)"
                            R"("previewContext":true,"redactionMode":"strict","config":{"providerModels":{},)"
                            R"("includeHostNotes":false,"contextCharBudget":16000,"modeModels":{},"openaiCompatibleBaseUrl":"",)"
                            R"("openaiCompatibleModel":"local","autoContinueAfterPlan":true},"updatedAt":7})");
  AiSettingsConfig config;
  // A provider maps to a list of models, a mode to one model. Their keys are data, so openai and
  // ask must appear exactly as given, with no change of case.
  config.provider_models = {{"openai", {"gpt-4o", "gpt-4o-mini"}}};
  config.mode_models = {{"ask", "gpt-4o"}};
  EXPECT_EQ(serialize_ai_settings_config(config),
            R"({"providerModels":{"openai":["gpt-4o","gpt-4o-mini"]},"includeHostNotes":false,"contextCharBudget":16000,)"
            R"("modeModels":{"ask":"gpt-4o"},"openaiCompatibleBaseUrl":"","openaiCompatibleModel":"local",)"
            R"("autoContinueAfterPlan":true})");

  EXPECT_EQ(body(AiConversation{"c", "t", "ask", {}, {}, 1, 2, true}),
            R"({"id":"c","title":"t","mode":"ask","hostId":null,"sessionId":null,"createdAt":1,"updatedAt":2,"pinned":true})");
  EXPECT_EQ(body(AiMessage{"m", "plan", "x", false, 3}), R"({"id":"m","role":"plan","content":"x","redacted":false,"createdAt":3})");
  // The empty braces stand for seven optional fields, and each one must still appear as null.
  EXPECT_EQ(body(AiAuditEntry{"a", {}, {}, {}, "plan_edit", {}, {}, {}, "ok", 4}),
            R"({"id":"a","conversationId":null,"runId":null,"planId":null,"action":"plan_edit","targetKind":null,)"
            R"("targetLabel":null,"command":null,"resultStatus":"ok","createdAt":4})");
  EXPECT_EQ(body(TimelineEvent{"e", "s", {}, {}, "command_executed", "t", {}, {}, {}, true, 5}),
            R"({"id":"e","sessionId":"s","conversationId":null,"runId":null,"eventType":"command_executed","title":"t",)"
            R"("detail":null,"command":null,"hostLabel":null,"redacted":true,"createdAt":5})");
  EXPECT_EQ(body(MemoryNote{"n", "global", {}, {}, "b", {}, "user", 1, 2, {}}),
            R"({"id":"n","scope":"global","scopeId":null,"title":null,"body":"b","tags":[],"source":"user","createdAt":1,)"
            R"("updatedAt":2,"lastUsedAt":null})");
  EXPECT_EQ(body(Runbook{"r", "t", "b", {"x"}, 1, 2}), R"({"id":"r","title":"t","body":"b","tags":["x"],"createdAt":1,"updatedAt":2})");
  EXPECT_EQ(body(DocsSearchHit{"a/b.md", "T", "s", 2}), R"({"path":"a/b.md","title":"T","snippet":"s","score":2})");
  // The two numbers test opposite ends: -1 needs a signed write, and 18446744073709551615 is the
  // largest unsigned 64-bit value. Written as signed it would turn into -1, and through a double
  // it would be rounded.
  EXPECT_EQ(body(IncidentReport{"t", "# md", -1, 18446744073709551615ull}),
            R"({"title":"t","markdown":"# md","generatedAt":-1,"eventCount":18446744073709551615})");
}

// One request is reused and changed step by step, so the order of the checks matters. The first
// has the default shape, which writes no temperature at all.
TEST(RecordsWriters, ProviderRequestBodies) {
  ChatRequestBody request;
  request.model = "gpt-4o";
  request.messages = {{"system", "be brief"}, {"user", "hi"}};
  EXPECT_EQ(body(request), R"({"model":"gpt-4o","messages":[{"role":"system","content":"be brief"},)"
                           R"({"role":"user","content":"hi"}]})");
  // The number must read 0.2. A float 0.2 widened to double before printing would show as
  // 0.20000000298023224.
  request.shape = ChatRequestBody::Shape::kWithTemperature;
  EXPECT_TRUE(body(request).ends_with(R"(}],"temperature":0.2})")) << body(request);
  request.shape = ChatRequestBody::Shape::kStreamed;
  EXPECT_TRUE(body(request).ends_with(R"(}],"temperature":0.2,"stream":true})")) << body(request);
  // JSON has no infinity, so the writer must fall back to null and still go on to the stream
  // member. The shape is still kStreamed from the step before.
  request.temperature = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(body(request).ends_with(R"("temperature":null,"stream":true})"));

  json::JsonWriter content;
  // write_gemini_parts_field adds one member to an object the caller has opened, so the caller
  // must also close it. Here it follows another member and needs a comma, and each string becomes
  // its own part.
  content.begin_object().member("role", "user");
  write_gemini_parts_field(content, {"a", "b"});
  content.end_object();
  EXPECT_EQ(content.text(), R"({"role":"user","parts":[{"text":"a"},{"text":"b"}]})");
  json::JsonWriter instruction;
  instruction.begin_object();
  // Here the field comes first in its object, so no comma may precede it. An empty list still
  // writes the parts key.
  write_gemini_parts_field(instruction, {});
  instruction.end_object();
  EXPECT_EQ(instruction.text(), R"({"parts":[]})");
}

TEST(RecordsWriters, McpRecords) {
  McpServer server;
  server.id = "s1";
  server.name = "fs";
  server.transport = "stdio";
  server.command = "npx";
  server.args = {"-y", "server"};
  // lastConnectedAt is optional and gives null, while createdAt and updatedAt are plain numbers
  // and give 0.
  EXPECT_EQ(body(server), R"({"id":"s1","name":"fs","transport":"stdio","url":null,"command":"npx","args":["-y","server"],)"
                          R"("cwd":null,"enabled":false,"allowedTools":[],"allowAllTools":false,"envKeys":[],"lastError":null,)"
                          R"("lastConnectedAt":null,"createdAt":0,"updatedAt":0})");
  // The qualified name is passed in and copied to the text. The writer doesn't build it from the
  // server id and the tool name.
  EXPECT_EQ(body(McpToolInfo{"s1", "fs", "read_file", "mcp_s1__read_file", {}, "read", false, true}),
            R"({"serverId":"s1","serverName":"fs","name":"read_file","qualifiedName":"mcp_s1__read_file",)"
            R"("description":null,"riskClass":"read","requiresApproval":false,"allowed":true})");
  EXPECT_EQ(body(McpCallResult{true, "out", false}), R"({"ok":true,"output":"out","redacted":false})");
}

TEST(RecordsWriters, DeployRecords) {
  DeployProfile profile;
  profile.id = "deploy_1";
  profile.name = "web";
  profile.host_id = "h";
  profile.local_path = "/src";
  profile.remote_path = "/srv";
  profile.branch = "main";
  profile.sync_strategy = DeploySyncStrategy::kGitPush;
  // An empty object is a value of its own and must be written as {}, not as null.
  profile.last_status_json = json::JsonValue(Json::object());
  EXPECT_EQ(body(profile), R"({"id":"deploy_1","name":"web","hostId":"h","localPath":"/src","remotePath":"/srv",)"
                           R"("environment":"development","branch":"main","syncStrategy":"git_push","excludePatterns":[],)"
                           R"("buildCommand":null,"buildLocal":false,"artifactPath":null,"remoteBuildCommand":null,)"
                           R"("restartCommand":null,"bareRepoUrl":null,"hookInstallPath":null,"healthCheckUrl":null,)"
                           R"("lastLocalRevision":null,"lastLocalBranch":null,"lastLocalDirty":false,"lastRemoteRevision":null,)"
                           R"("lastRemoteProbeAt":null,"lastStatusJson":{},"createdAt":0,"updatedAt":0,"lastUsedAt":null})");

  // Only the run id, index and status are set. Kind sync, target local and risk read in the text
  // below are the step's defaults.
  DeployStepResult placeholder;
  placeholder.run_id = "run_1";
  placeholder.step_index = -1;
  placeholder.status = DeployStepStatus::kSuccess;
  const std::string step_text =
      R"({"id":"","runId":"run_1","stepIndex":-1,"kind":"sync","target":"local","summary":"","command":"","risk":"read",)"
      R"("status":"success","startedAt":null,"finishedAt":null,"durationMs":null,"exitCode":null,"stdout":"","stderr":"",)"
      R"("truncated":false,"errorMessage":null})";
  // The nested step must have exactly the step text, so the expected event is put together from
  // its own opening, that text and a closing brace.
  EXPECT_EQ(body(DeployRunEvent{"run_1", "deploy_1", DeployRunOutcome::kFailed, placeholder}),
            R"({"runId":"run_1","profileId":"deploy_1","outcome":"failed","step":)" + step_text + "}");

  DeployRun run;
  run.id = "run_1";
  run.profile_id = "deploy_1";
  // The plan is given with steps first but must come out with profileId first, because free JSON
  // is sorted by key. Its steps are separate from the run's own steps list, which is empty here.
  run.plan_json = json::JsonValue(Json::parse(R"({"steps":[],"profileId":"deploy_1"})"));
  run.kind = DeployRunKind::kHookInstall;
  run.triggered_by = DeployTrigger::kAiProposal;
  EXPECT_EQ(body(run), R"({"id":"run_1","profileId":"deploy_1","startedAt":0,"finishedAt":null,"outcome":"pending",)"
                       R"("localRevisionAtStart":null,"localDirtyAtStart":false,"liveRevisionAfter":null,)"
                       R"("planJson":{"profileId":"deploy_1","steps":[]},"triggeredBy":"ai_proposal","kind":"hook_install",)"
                       R"("rollbackOfRunId":null,"steps":[]})");

  DeployStatus status;
  status.profile_id = "deploy_1";
  status.local.note = "Path is not a Git repository.";
  // Without a probe result the remote part still appears as a full object, with unavailable as its
  // default source and 0 as its time.
  EXPECT_EQ(body(status), R"({"profileId":"deploy_1","local":{"repository":false,"revision":null,"branch":null,"dirty":false,)"
                          R"("ahead":null,"behind":null,"log":[],"note":"Path is not a Git repository."},)"
                          R"("remote":{"revision":null,"source":"unavailable","probedAt":0,"note":null},"aheadBy":null})");
  EXPECT_EQ(body(DeployOutputEvent{"run_1", "step_1", "stderr", "x"}),
            R"({"runId":"run_1","stepId":"step_1","stream":"stderr","text":"x"})");
  // The two empty braces are the remote build command and the restart command. The last pair holds
  // the list of exclude patterns.
  DeployRecipe recipe{"static", "Static site", "s", DeployEnvironment::kProduction, DeploySyncStrategy::kRsync, true,
                      "npm run build", "dist", {}, {}, {"node_modules/"}};
  EXPECT_EQ(body(recipe), R"({"id":"static","name":"Static site","summary":"s","environment":"production",)"
                          R"("syncStrategy":"rsync","buildLocal":true,"buildCommand":"npm run build","artifactPath":"dist",)"
                          R"("remoteBuildCommand":null,"restartCommand":null,"excludePatterns":["node_modules/"]})");
}

TEST(RecordsWriters, OrganizationAndMarketplaceRecords) {
  // An untouched organization already has the id default, so the expected text pins that value as
  // well.
  EXPECT_EQ(body(EnterpriseOrg{}), R"({"id":"default","orgName":"","orgSlug":"","allowedProviders":[],"blockedTools":[],)"
                                   R"("requireLocalOnlyProd":false,"auditExportPath":null,"sharedReportsPath":null,)"
                                   R"("trustedToolkitPublicKey":null,"updatedAt":0})");
  EXPECT_EQ(body(EnterpriseSharedSnippet{"esh-1", "n", "c", {}, {}, 3}),
            R"({"id":"esh-1","name":"n","command":"c","description":null,"tags":[],"updatedAt":3})");
  EXPECT_EQ(body(MarketplaceInstall{"mkt-1", "c", "/t", {}, 4}),
            R"({"id":"mkt-1","catalogId":"c","sourcePath":"/t","installedToolkitId":null,"installedAt":4})");
  EXPECT_EQ(body(MarketplaceCatalogEntry{"i", "n", "d", "a", "1", "bundled:x", {}}),
            R"({"id":"i","name":"n","description":"d","author":"a","version":"1","source":"bundled:x","tags":[]})");
}

TEST(RecordsWriters, InstalledToolkitAndPromptEntry) {
  InstalledToolkit toolkit;
  toolkit.id = "i";
  toolkit.manifest_id = "t";
  toolkit.signature_status = ToolkitSignatureStatus::kPresentUnverified;
  toolkit.signature = "sig";
  // This record goes through its own serializer, not through body. Each permission is written even
  // when false, and enabled is true by default.
  EXPECT_EQ(serialize_installed_toolkit(toolkit),
            R"({"id":"i","manifestId":"t","name":"","version":"","sourcePath":"",)"
            R"("permissions":{"snippets":false,"prompts":false,"tools":false,"network":false,"mcpRecipes":false},)"
            R"("contributes":{"snippets":[],"prompts":[],"tools":[]},"snippetIds":[],"enabled":true,"signature":"sig",)"
            R"("signatureStatus":"present_unverified","loadedAt":0,"createdAt":0,"updatedAt":0})");
  EXPECT_EQ(body(ToolkitPromptEntry{"t", "p", "l", "x"}), R"({"toolkitId":"t","promptId":"p","label":"l","text":"x"})");
}

}  // namespace
}  // namespace korvelt
