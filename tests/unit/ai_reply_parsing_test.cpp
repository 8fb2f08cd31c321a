/*
 * These tests feed fixed model replies, contexts and database rows to the AI service and compare
 * the plans, texts and tool results that come back. A fenced reply is turned into plans, proposals
 * or tool names, and the plans can then go through the secret check, which edits them in place.
 * Mode strings and optional context fields such as host and session decide which fences, tools and
 * probes apply. Tests that need stored rows use a store fixture, while the others work on
 * in-memory values. Many expectations pin exact wording and order, so a changed message or sort
 * order shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "services/ai/incident.h"
#include "services/ai/mcp_plans.h"
#include "services/ai/orchestrator.h"
#include "services/ai/plan.h"
#include "services/ai/proposals.h"
#include "services/ai/security.h"
#include "services/ai/tools/compare_probes.h"
#include "services/ai/tools/executor.h"
#include "services/ai/tools/loop_exec.h"
#include "services/ai/tools/mode_tools.h"
#include "services/ai/tools/probes.h"
#include "services/ai/tools/tool_table.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt::ai {
namespace {

// Sets nothing but the mode, so a test using this context also exercises the paths for a missing
// host, session and compare targets until it fills them in.
AiContext context_in(std::string mode) {
  AiContext context;
  context.mode = std::move(mode);
  return context;
}

// Keeps the order and any duplicates, so comparing the result checks how many plans there are as
// well as their text.
std::vector<std::string> commands_of(const std::vector<AiPlan>& plans) {
  std::vector<std::string> commands;
  for (const auto& plan : plans) commands.push_back(plan.action.command);
  return commands;
}

// Mode and fence tag together decide the result. Three bash blocks a, b, c give just a in ask mode
// but a, b, c in plan mode. Within a block the first line becomes the command, so "cd /srv"
// followed by "ls" yields "cd /srv".
TEST(FenceParsingTest, ShellFencesBecomePlanCommands) {
  const struct {
    const char* reason;
    std::string mode;
    std::string reply;
    std::vector<std::string> commands;
  } cases[] = {
      {"no fences", "plan", "just words", {}},
      {"a closing fence never opens the next block", "plan", "```python\nprint(1)\n```\n```bash\nls -la\n```",
       {"ls -la"}},
      {"untagged counts", "plan", "```\nuptime\n```", {"uptime"}},
      {"tagged python does not", "plan", "```python\nprint(1)\n```", {}},
      {"the first line of a block", "plan", "```sh\ncd /srv\nls\n```", {"cd /srv"}},
      {"one block outside multi-step modes", "ask", "```bash\na\n```\n```bash\nb\n```\n```bash\nc\n```", {"a"}},
      {"every block in plan mode", "plan", "```bash\na\n```\n```bash\nb\n```\n```bash\nc\n```", {"a", "b", "c"}},
      {"an empty block is skipped", "fix", "```bash\n```\n```bash\nfree -m\n```", {"free -m"}},
      {"an unclosed block is not a plan", "fix", "```bash\nuptime", {}},
      {"crlf lines", "fix", "```bash\r\ndf -h\r\n```\r\n", {"df -h"}},
  };
  // The reason is printed on failure because the rows share one assertion and could not be told
  // apart by line.
  for (const auto& c : cases) {
    EXPECT_EQ(commands_of(extract_ai_plans(c.reply, "c", "r", context_in(c.mode))), c.commands) << c.reason;
  }
}

TEST(FenceParsingTest, PlansCarryTitlesRiskAndTargets) {
  auto context = context_in("plan");
  // With no session in the context, the title falls back to "active session" and the target kind
  // to ssh.
  const auto plans = extract_ai_plans("```bash\nrm -rf /var/tmp/x\n```\n```bash\nuptime\n```", "c1", "r1", context);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].title, "Step 1/2 on active session");
  EXPECT_EQ(plans[0].action.risk, ToolRiskClass::kDestructive);
  // The pattern reason stands alone: it takes the place of the generic shell reason that the
  // uptime plan gets, and is not added to it.
  EXPECT_EQ(plans[0].action.reasons, std::vector<std::string>{"Pattern matches a destructive command"});
  EXPECT_EQ(plans[1].action.risk, ToolRiskClass::kExecute);
  EXPECT_EQ(plans[1].action.reasons, std::vector<std::string>{"Runs a shell command on the focused session."});
  // Plans cut from one reply share a group id, which ties the steps together.
  EXPECT_EQ(plans[0].plan_group_id, plans[1].plan_group_id);
  EXPECT_EQ(plans[0].target.kind, "ssh");
  EXPECT_TRUE(plans[0].target_hosts.empty());

  // Compare mode depends on the number of distinct hosts. Here the active host and the sole target
  // are both h1, which counts as one host, so two fences still give a single plan with no target
  // hosts.
  auto compare = context_in("compare");
  compare.session = ActiveSession{"s1", "local", "box"};
  compare.host = ContextHost{};
  compare.host->host_id = "h1";
  ContextHost same;
  same.host_id = "h1";
  compare.compare_targets = {same};
  const auto one = extract_ai_plans("```bash\na\n```\n```bash\nb\n```", "c", "r", compare);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].title, "Run on box");
  EXPECT_EQ(one[0].target.kind, "local");
  EXPECT_TRUE(one[0].target_hosts.empty());
  // Adding h2 makes two distinct hosts out of h1, h1 and h2. Both fences now become plans, and
  // each host id is listed once, giving a size of 2.
  ContextHost other;
  other.host_id = "h2";
  compare.compare_targets.push_back(other);
  const auto both = extract_ai_plans("```bash\na\n```\n```bash\nb\n```", "c", "r", compare);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].target_hosts.size(), 2u);
}

TEST(FenceParsingTest, MemorySnippetAndToolFences) {
  // The title comes from a heading on the first line, with the hashes removed, while the body
  // keeps that line. A bare "###" gives a proposal without a title, and the block with no text is
  // dropped, so three fences give two proposals.
  const auto memory = extract_memory_proposals("```memory\n## Deploy notes\nuse blue\n```\n```memory\n###\nx\n```\n"
                                               "```memory\n\n```",
                                               "host", std::string("h1"));
  ASSERT_EQ(memory.size(), 2u);
  EXPECT_EQ(memory[0].title, "Deploy notes");
  EXPECT_EQ(memory[0].body, "## Deploy notes\nuse blue");
  EXPECT_EQ(memory[0].scope_id, "h1");
  EXPECT_FALSE(memory[1].title);

  // Unlike a plan, a snippet keeps the whole block and accepts a sql tag. Its name is read from
  // the "name:" line before the fence, with a fixed name when there is none.
  const auto snippet = extract_snippet_proposal("name: backup-db\n```sql\nSELECT 1;\nSELECT 2;\n```");
  ASSERT_TRUE(snippet);
  EXPECT_EQ(snippet->name, "backup-db");
  EXPECT_EQ(snippet->command, "SELECT 1;\nSELECT 2;");
  EXPECT_EQ(extract_snippet_proposal("```bash\nls\n```")->name, "AI snippet");
  EXPECT_FALSE(extract_snippet_proposal("no code"));

  // Names are trimmed but not deduplicated, so asking twice for a tool yields two requests. The
  // trimming matters because find_ai_tool matches the name exactly.
  EXPECT_EQ(extract_tool_requests("```tool\nmemory_search   \n```\n```tool\nmemory_search\n```\n```bash\nls\n```"),
            (std::vector<std::string>{"memory_search", "memory_search"}));
}

// Keys are sorted at each level and whitespace is dropped, while array order stays: z, a with y, b
// inside becomes a with b, y, then z. Input that is not a JSON object, including a valid array,
// becomes an empty object.
TEST(FenceParsingTest, McpArgumentsAreWrittenCanonically) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {R"({ "z": 1, "a": {"y": [1, 2], "b": true} })", R"({"a":{"b":true,"y":[1,2]},"z":1})"},
      {"[1, 2]", "{}"},
      {"word", "{}"},
      {"{ broken", "{}"},
      {"", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_mcp_arguments(c.text), c.canonical) << c.text;
}

TEST(SecurityChecksTest, SecretCommandsAreFlaggedOnce) {
  auto plans = extract_ai_plans("```bash\nexport TOKEN=\"Bearer abcdefghijklmnopqrst\"\n```\n```bash\nuptime\n```", "c",
                                "r", context_in("plan"));
  flag_secret_commands(plans);
  // The second call proves that flagging is idempotent: the reason must appear once however often
  // the plans are checked.
  flag_secret_commands(plans);
  EXPECT_EQ(plans[0].action.risk, ToolRiskClass::kDestructive);
  EXPECT_EQ(std::ranges::count(plans[0].action.reasons, std::string(kSecretMaterialReason)), 1);
  // Flagging raises the risk and adds a reason but leaves the command text as it was.
  EXPECT_EQ(plans[0].action.command, "export TOKEN=\"Bearer abcdefghijklmnopqrst\"");
  EXPECT_EQ(plans[1].action.risk, ToolRiskClass::kExecute);
}

TEST(SecurityChecksTest, WorldWritableLines) {
  // The result is sorted and free of duplicates, which is why the directory listing line comes
  // last although it was first in the input. The two chmod lines without a match are a bare "chmod
  // 777" and the four-digit "0777" form.
  const auto found = find_world_writable_lines(
      "drwxrwxrwx 2 root root 4096 tmp\nchmod 777 file\nchmod o+w file\nchmod 777\nchmod 0777 file\nchmod 777 file\n");
  EXPECT_EQ(found, (std::vector<std::string>{"chmod 777 file", "chmod o+w file", "drwxrwxrwx 2 root root 4096 tmp"}));
  EXPECT_EQ(summarize_world_writable({}), "No obvious world-writable paths detected in attached output.");
  std::string many;
  // The loop runs from a to j and so builds ten distinct matching lines, two more than the cap of
  // 8.
  for (char c = 'a'; c < 'k'; ++c) many += std::string(1, c) + " o+w\n";
  EXPECT_EQ(find_world_writable_lines(many).size(), 8u);
  // The line is 204 characters long and is cut to 160, so one huge line cannot flood the result.
  EXPECT_EQ(find_world_writable_lines(std::string(200, 'x') + " o+w").front().size(), 160u);
}

TEST(SecurityChecksTest, DependencyNamesAndTheSshHint) {
  EXPECT_EQ(extract_dependency_conflicts("E: Unable to locate package libfoo-dev"),
            (std::vector<std::string>{"libfoo-dev", "to"}));
  EXPECT_TRUE(extract_dependency_conflicts("all good here").empty());
  AiContext context;
  // Counting newlines detects an added line without pinning its wording. The hint needs lowercase
  // "ssh" in a recent command; the uppercase form leaves the count at 2.
  EXPECT_EQ(std::ranges::count(ssh_config_audit_text(context), '\n'), 2);
  context.recent_commands = {"SSH web1"};
  EXPECT_EQ(std::ranges::count(ssh_config_audit_text(context), '\n'), 2);
  context.recent_commands = {"ssh web1"};
  EXPECT_EQ(std::ranges::count(ssh_config_audit_text(context), '\n'), 3);
}

TEST(SecurityChecksTest, FollowUpAndAdvisoryTexts) {
  // An empty result list still produces the heading and the closing instructions.
  EXPECT_EQ(tool_results_follow_up("q", {}),
            "q\n\nTool round results:\n\nContinue analysis using the tool results above. Request more read tools "
            "with ```tool\\nname\\n``` if needed, or propose shell commands in separate bash fenced blocks.");
  AiContext context;
  const auto ssl = ssl_certificate_advisory_text(context);
  // Without a host in the context, the commands carry the literal placeholder HOST.
  EXPECT_NE(ssl.find("-connect HOST:443 -servername HOST "), std::string::npos);
  EXPECT_NE(ssl.find("https://HOST/"), std::string::npos);
  EXPECT_EQ(std::ranges::count(firewall_advisory_text(context), '\n'), 4);
  // A refused connection adds no line, whereas a timeout in the recent commands adds one, taking
  // the count from 4 to 5.
  context.recent_commands = {"curl: connection refused"};
  EXPECT_EQ(std::ranges::count(firewall_advisory_text(context), '\n'), 4);
  context.recent_commands = {"ping timed out"};
  EXPECT_EQ(std::ranges::count(firewall_advisory_text(context), '\n'), 5);
}

TEST(ToolTableTest, ToolsByNameAndMode) {
  // Lookup is exact in case and spacing, so callers have to trim names first.
  EXPECT_FALSE(find_ai_tool("Memory_Search"));
  EXPECT_FALSE(find_ai_tool("memory_search "));
  EXPECT_EQ(find_ai_tool("log_read_tail")->risk_class, ToolRiskClass::kExecute);
  EXPECT_EQ(tools_for_mode("fix").back(), AiToolId::kTerminalExecuteCommand);
  // Mode names are case-sensitive too: "Fix" misses the fix list and gets just these two read
  // tools.
  EXPECT_EQ(tools_for_mode("Fix"), (std::vector<AiToolId>{AiToolId::kTerminalReadScrollback, AiToolId::kHostReadMetadata}));
  EXPECT_FALSE(tool_allowed_in_mode("explain", AiToolId::kMemorySearch));
}

// The title is the first non-blank line, limited to 64 characters. The limit counts characters,
// not bytes: 64 accented letters take 128 bytes in UTF-8 and still pass uncut, while 65 letters a
// become 64 plus an ellipsis.
TEST(OrchestratorTextsTest, ConversationTitles) {
  const struct {
    std::string message;
    std::string title;
  } cases[] = {
      {"   \n ", "New conversation"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::string(64, 'a') + "\u2026"},
      {[] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\u00e9";
         return s;
       }()},
      {"  \n\nfix nginx\nmore", "fix nginx"},
  };
  for (const auto& c : cases) EXPECT_EQ(conversation_title_from_message(c.message), c.title) << c.message;
}

// Adds nothing to the store fixture; it exists to give these tests their own suite name.
class ToolRecordTest : public testing_support::StoreTest {};

// The preview limit is 2000 bytes, unlike the character limit for titles. In the third case the
// two-byte letter covers bytes 2000 and 2001, so the cut moves back to 1999 to avoid storing half
// a character.
TEST_F(ToolRecordTest, OutputPreviewsAreCutOnCharacterBoundaries) {
  const struct {
    std::string output;
    std::string stored;
  } cases[] = {
      {std::string(2000, 'a'), std::string(2000, 'a')},
      {std::string(2001, 'a'), std::string(2000, 'a') + "\u2026"},
      {std::string(1999, 'a') + "\u00e9", std::string(1999, 'a') + "\u2026"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A separate tool name per case lets the query below find exactly the row just written.
    const std::string name = "t" + std::to_string(i++);
    ASSERT_TRUE(record_tool_invocation(pool(), {std::nullopt, std::nullopt, name, "read", std::nullopt, c.output, false}));
    EXPECT_EQ(text("SELECT output_preview AS v FROM ai_tool_invocations WHERE tool_name = '" + name + "'"), c.stored);
  }
  // Absent ids must be stored as SQL NULL, not as empty strings, in each of the three rows.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_tool_invocations WHERE run_id IS NULL AND conversation_id IS NULL"), 3);
}

// The kind selects the probes and their order, and the two ssh probes also need a host: without
// one, the default set shrinks from five to three. A kind such as disk runs none and still
// succeeds.
TEST_F(ToolRecordTest, ProbesFollowTheAnalyzeKind) {
  const struct {
    std::optional<std::string> kind;
    bool host;
    std::vector<std::string> names;
  } cases[] = {
      {std::nullopt, true,
       {"weak_permission_scan", "ssh_doctor", "ssh_config_audit", "pubkey_metadata_audit", "diagnostic_guidance"}},
      {std::nullopt, false, {"weak_permission_scan", "pubkey_metadata_audit", "diagnostic_guidance"}},
      {"permission", true, {"weak_permission_scan", "pubkey_metadata_audit"}},
      {"ssh_doctor", true, {"ssh_doctor", "ssh_config_audit", "pubkey_metadata_audit"}},
      {"service_failure", true, {"weak_permission_scan", "ssh_doctor", "ssh_config_audit", "diagnostic_guidance"}},
      {"dependency", false, {"dependency_probe_hints", "diagnostic_guidance"}},
      {"stack_trace", false, {"diagnostic_guidance"}},
      {"disk", true, {}},
  };
  for (const auto& c : cases) {
    ChatRequest request;
    request.mode = "fix";
    request.analyze_kind = c.kind;
    AiContext context = context_in("fix");
    if (c.host) context.host = ContextHost{};
    auto results = run_context_probes(pool(), request, context);
    ASSERT_TRUE(results) << results.error().message;
    std::vector<std::string> names;
    for (const auto& r : *results) names.push_back(r.name);
    EXPECT_EQ(names, c.names) << c.kind.value_or("(none)") << " host=" << c.host;
  }
  AiContext context = context_in("fix");
  context.host = ContextHost{};
  for (int i = 0; i < 7; ++i) {
    // The address matches how the report renders a host without an address, "?" with port 22, so
    // all seven rows count as entries for it.
    exec("INSERT INTO known_hosts (id, address, algorithm, fingerprint, key_type, first_seen_at, last_seen_at) VALUES "
         "('k" + std::to_string(i) + "', '?:22', 'ed25519', 'SHA256:" + std::to_string(i) + "', 'ssh-ed25519', 1, 2)");
  }
  auto report = ssh_doctor_report(pool(), context.host);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->starts_with("Target: ?:22\nAuth method (metadata): unknown\nUsername: ?\nKnown-host entries: 7\n"));
  // The four lines checked above use four of the eight newlines. That leaves too few for seven
  // entries on lines of their own, although the count still says 7.
  EXPECT_EQ(std::ranges::count(*report, '\n'), 8);
}

// The first three probes run for each kind tested here; env appends two more, while disk behaves
// like no kind.
TEST(ModeToolsTest, CompareProbesFollowTheKind) {
  const struct {
    std::optional<std::string> kind;
    std::vector<std::string> names;
  } cases[] = {
      {std::nullopt, {"host_metadata_compare", "compare_guidance", "compare_probe_commands"}},
      {"disk", {"host_metadata_compare", "compare_guidance", "compare_probe_commands"}},
      {"env",
       {"host_metadata_compare", "compare_guidance", "compare_probe_commands", "compare_sftp_paths",
        "compare_env_redaction"}},
  };
  for (const auto& c : cases) {
    AiContext context = context_in("compare");
    context.compare_kind = c.kind;
    std::vector<std::string> names;
    for (const auto& r : run_compare_probes(context)) names.push_back(r.name);
    EXPECT_EQ(names, c.names) << c.kind.value_or("(none)");
  }
  AiContext context = context_in("compare");
  ContextHost b;
  b.label = "b";
  // Two identical targets stay separate entries and are lettered after the active host, so the
  // second one becomes Host C.
  context.compare_targets = {b, b};
  EXPECT_EQ(run_compare_probes(context)[0].output, "Connect to a host session to compare inventory metadata.");
  context.host = ContextHost{};
  const auto text = run_compare_probes(context)[0].output;
  EXPECT_NE(text.find("Host A (active/session):"), std::string::npos);
  EXPECT_NE(text.find("Host C (compare target):"), std::string::npos);
  EXPECT_NE(text.find("- No metadata field differences detected in inventory.\n"), std::string::npos);
}

TEST_F(ToolRecordTest, TheSessionTimelineAndItsMarkdown) {
  AiContext context = context_in("timeline");
  // A missing session is reported as ordinary output, not as an error.
  EXPECT_EQ(session_timeline_tool_result(pool(), context)->output,
            "No active session \u2014 timeline events require a focused terminal session.");
  exec("INSERT INTO ai_timeline_events (id, session_id, event_type, title, detail, command, created_at) VALUES "
       "('e1', 's1', 'note', 'boot', '" + std::string(300, 'd') + "', 'uptime', 0)");
  // The padded id must be trimmed before the query, or the row stored under s1 would not be found.
  context.session = ActiveSession{" s1 ", "ssh", std::nullopt};
  const auto timeline = session_timeline_tool_result(pool(), context);
  ASSERT_TRUE(timeline) << timeline.error().message;
  // The 300-character detail is cut to 240 with no ellipsis.
  EXPECT_EQ(timeline->output, "Session timeline (s1, 1 events):\n\n- [unknown] boot (note) \u00b7 cmd=uptime\n    " +
                                  std::string(240, 'd') + "\n");
  EXPECT_EQ(render_timeline_section({}, "T").substr(0, 4), "# T\n");
  EXPECT_TRUE(render_timeline_section({}, "T").ends_with("\n\n_No timeline events recorded._\n"));
  TimelineEvent event;
  event.title = "boot";
  event.event_type = "note";
  // The blank line directly after the type shows that an event without command or detail gets no
  // empty entries for them.
  EXPECT_NE(render_timeline_section({event}, "T").find("## Timeline\n\n### unknown \u2014 boot\n- **Type:** note\n\n"),
            std::string::npos);
  // A session id made of spaces counts as missing.
  EXPECT_EQ(draft_incident_report(pool(), "   ", "", "").error().message, "session_id is required.");
}

}  // namespace
}  // namespace korvelt::ai
