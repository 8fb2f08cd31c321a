#include <gtest/gtest.h>

#include "services/ai/compare.h"
#include "services/ai/context.h"
#include "services/ai/prompt.h"
#include "services/ai/scrollback.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt::ai {
namespace {

ChatRequest request_of(std::string message, std::string mode = "ask") {
  ChatRequest request;
  request.mode = std::move(mode);
  request.user_message = std::move(message);
  return request;
}

AiSettings settings_with_budget(std::uint32_t budget) {
  AiSettings settings;
  settings.config.context_char_budget = budget;
  return settings;
}

class ContextTest : public testing_support::StoreTest {
 protected:
  AiContext build(const ChatRequest& request, const AiSettings& settings = {}) {
    auto context = build_ai_context(pool(), request, settings);
    EXPECT_TRUE(context) << context.error().message;
    return context ? std::move(*context) : AiContext{};
  }

  void insert_note(const std::string& id, const std::string& scope, const std::string& scope_id,
                   const std::string& title, const std::string& body, std::int64_t updated_at) {
    exec("INSERT INTO ai_memory (id, scope, scope_id, title, body, created_at, updated_at) VALUES ('" + id + "', '" +
         scope + "', " + (scope_id.empty() ? std::string("NULL") : "'" + scope_id + "'") + ", '" + title + "', '" +
         body + "', 1, " + std::to_string(updated_at) + ")");
  }
};

TEST(ContextBudgetTest, TheBudgetHasAFloorOf4000) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 4000}, {1000, 4000}, {4000, 4000}, {4001, 4001},
                                                         {16000, 16000}};
  for (const auto& [setting, budget] : cases) EXPECT_EQ(context_budget(settings_with_budget(setting)), budget) << setting;
}

TEST(ContextBudgetTest, OnlyLowPrioritySectionsAreDropped) {
  const std::string big(5000, 's');
  const auto kept = apply_context_budget({{"q", "USER MESSAGE", 10},
                                          {big, "SELECTION", 9},
                                          {"   ", "MEMORY", 8},
                                          {"notes", "HOST NOTES", 4},
                                          {"out", "RECENT OUTPUT", 3}},
                                         4000);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].heading, "USER MESSAGE");
  EXPECT_EQ(kept[1].heading, "SELECTION");
  EXPECT_EQ(kept[2].heading, "HOST NOTES");
}

TEST(ScrollbackScanTest, CommandsAndErrorBlocksAreFound) {
  const struct {
    std::string text;
    std::vector<std::string> commands;
    std::optional<std::string> error_block;
  } cases[] = {
      {"$ ls -la\nfoo\n# systemctl restart nginx\n", {"ls -la", "systemctl restart nginx"}, std::nullopt},
      {"lsof -i\nLs\n", {"lsof -i", "Ls"}, std::nullopt},
      {"$ " + std::string(241, 'x') + "\n$   \n", {}, std::nullopt},
      {"ok\nError: boom\nline3", {}, "Error: boom\nline3"},
      {"error", {}, std::nullopt},
      {"a\r\nb\r\n$ git status\r\n", {"git status"}, std::nullopt},
      {"$ a\n$ b\n$ c\n$ d\n$ e\n$ f\n$ g", {"c", "d", "e", "f", "g"}, std::nullopt},
      // The prompts shells print by default.
      {"user@host:~$ make test\nok\nroot@h:~# journalctl -u web\n", {"make test", "journalctl -u web"}, std::nullopt},
      {"deploy@web-1.example:/srv/app$ ./run.sh --check\n", {"./run.sh --check"}, std::nullopt},
      {"[admin@db01 ~]$ pg_ctl status\n(venv) me@box:~/p% pytest -q\n", {"pg_ctl status", "pytest -q"},
       std::nullopt},
      {"me@box ~ % brew list\n", {"brew list"}, std::nullopt},
      {"user@host:~$ \nmail me at ops@example.com\n", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto scan = scan_scrollback(c.text);
    EXPECT_EQ(scan.recent_commands, c.commands) << c.text;
    EXPECT_EQ(scan.error_block, c.error_block) << c.text;
  }
  std::string long_log = "fatal: broken\n";
  for (int i = 0; i < 30; ++i) long_log += "line " + std::to_string(i) + "\n";
  const auto block = scan_scrollback(long_log).error_block;
  ASSERT_TRUE(block);
  EXPECT_EQ(std::count(block->begin(), block->end(), '\n'), 19);
}

TEST_F(ContextTest, AnEmptyRequestRendersTwoLines) {
  const auto context = build(request_of(""));
  EXPECT_EQ(context.text, "Mode: ask\nLayers: L0:user\n");
  EXPECT_EQ(context.layers, std::vector<std::string>{"L0:user"});
}

TEST_F(ContextTest, ALongRecentOutputIsDroppedButItsFindingsStay) {
  auto request = request_of("why?");
  request.recent_output = "$ make all\nerror: no rule\n" + std::string(20000, 'o');
  const auto context = build(request, settings_with_budget(16000));
  EXPECT_FALSE(context.recent_output);
  EXPECT_EQ(context.layers, (std::vector<std::string>{"L0:user", "L0:scrollback", "L1:recent_commands",
                                                      "L1:error_block"}));
  EXPECT_EQ(context.recent_commands, std::vector<std::string>{"make all"});
  ASSERT_TRUE(context.error_block);
  EXPECT_EQ(run_context_tool(AiToolId::kTerminalReadScrollback, context), context.error_block);
}

TEST_F(ContextTest, RedactionsAreCountedPerShapeAndTheTextSaysSo) {
  auto request = request_of("keys AKIAABCDEFGHIJKLMNOP AKIAABCDEFGHIJKLMNOQ Bearer abcdefghijklmnopqrst");
  request.selection = ContextSelection{"terminal", "ok"};
  const auto context = build(request);
  EXPECT_EQ(context.redaction_count, 2u);
  EXPECT_TRUE(context.redacted);
  EXPECT_NE(context.text.find("[SELECTION]\n[TERMINAL]\nok\n"), std::string::npos);
  EXPECT_TRUE(context.text.ends_with("\n(replaced obvious secrets with [redacted:*] placeholders)"));
  EXPECT_EQ(context.user_message.find("AKIA"), std::string::npos);
}

// Non-matching notes fill at most three places; a matching host note still gets in and
// is ranked first.
TEST_F(ContextTest, HostAndGroupNotesCompeteWithGlobalOnes) {
  insert_host("h1", "web");
  for (int i = 0; i < 6; ++i) insert_note("g" + std::to_string(i), "global", "", "misc", "unrelated", 100 + i);
  insert_note("hn", "host", "h1", "nginx", "nginx reload needs sudo", 1);
  auto request = request_of("nginx reload fails");
  request.host = ContextHost{};
  request.host->host_id = "h1";
  const auto context = build(request);
  ASSERT_EQ(context.memory.size(), 4u);
  EXPECT_EQ(context.memory.front().id, "hn");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_memory WHERE last_used_at IS NOT NULL"), 4);
}

TEST_F(ContextTest, TheRequestsHostNotesFlagWinsOverTheSetting) {
  insert_host("h1", "web");
  exec("UPDATE hosts SET notes = '  restart with care  ' WHERE id = 'h1'");
  const struct {
    std::optional<bool> in_request;
    bool in_settings;
    bool taken;
  } cases[] = {{std::nullopt, false, false}, {std::nullopt, true, true}, {true, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    auto request = request_of("q");
    request.host = ContextHost{};
    request.host->host_id = "h1";
    request.include_host_notes = c.in_request;
    AiSettings settings;
    settings.config.include_host_notes = c.in_settings;
    const auto context = build(request, settings);
    EXPECT_EQ(context.host_notes, c.taken ? std::optional<std::string>("restart with care") : std::nullopt);
  }
}

TEST(PromptTest, TheUserPromptRendersEachPieceInOrder) {
  AiContext bare;
  bare.mode = "ask";
  bare.user_message = "hi";
  EXPECT_EQ(render_prompt(bare), "Mode: ask\n\nUser question:\nhi");

  AiContext context = bare;
  context.host = ContextHost{};
  context.host->tags = {"a", "b"};
  context.selection = ContextSelection{"selection", "same"};
  context.recent_output = "same";
  EXPECT_EQ(render_prompt(context),
            "Mode: ask\nHost: (unnamed) <?> port 22\nTags: a, b\n\nselection:\n```\nsame\n```\n\nUser question:\nhi");
  EXPECT_EQ(run_context_tool(AiToolId::kHostReadMetadata, context), "label=(unnamed) address=? port=22\ntags=a,b");
  context.recent_output = "samE";
  EXPECT_NE(render_prompt(context).find(" \nRecent output (truncated):\n```\nsamE\n```\n"), std::string::npos);

  AiContext talk = bare;
  for (int i = 0; i < 12; ++i) talk.conversation.emplace_back("user", "m" + std::to_string(i));
  talk.conversation.back().second = std::string(2000, 'x');
  const auto prompt = render_prompt(talk);
  EXPECT_EQ(prompt.find("user: m3\n"), std::string::npos);
  EXPECT_NE(prompt.find("user: m4\n"), std::string::npos);
  EXPECT_NE(prompt.find("user: " + std::string(1500, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(prompt.find(std::string(1501, 'x')), std::string::npos);
}

TEST(PromptTest, ToolResultsGoBeforeTheLastQuestion) {
  EXPECT_EQ(format_tool_results({{"t", "  ok  ", AiToolId::kLogReadTail}}),
            "\nTool results (auto, read-only):\n\n[t]\nok\n");
  const struct {
    std::string prompt;
    std::string expected;
  } cases[] = {
      {"abc", "abcTR"},
      {"A\nUser question:\nq", "ATR\nUser question:\nq"},
      {"A\nUser question:\nB\nUser question:\nq", "A\nUser question:\nBTR\nUser question:\nq"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_tool_results(c.prompt, "TR"), c.expected) << c.prompt;
  EXPECT_EQ(insert_tool_results("abc", ""), "abc");
}

TEST(CompareTest, HostBlocksAndDifferences) {
  ContextHost a;
  a.address = "10.0.0.1";
  a.port = 22;
  ContextHost b = a;
  b.port.reset();
  EXPECT_EQ(host_metadata_diffs(a, b), std::vector<std::string>{"port: 22 vs ?"});
  EXPECT_TRUE(host_metadata_diffs(a, a).empty());
  ContextHost only_address;
  only_address.address = "h";
  EXPECT_EQ(format_host_block("Host B", only_address), "Host B:\n  label=(unnamed) address=h port=22\n  username=? auth=unknown");
}

TEST_F(ContextTest, CompareTargetsAreResolvedOnceEachAndExpansionsStopAtTwelve) {
  exec("INSERT INTO groups (id, name, created_at, updated_at) VALUES ('g1', 'Web', 1, 1)");
  for (int i = 0; i < 20; ++i) {
    insert_host("h" + std::to_string(i), "host " + std::to_string(i));
    exec("UPDATE hosts SET group_id = 'g1' WHERE id = 'h" + std::to_string(i) + "'");
  }
  auto request = request_of("compare", "compare");
  request.host = ContextHost{};
  request.host->host_id = "h0";
  ContextHost named;
  named.host_id = "h5";
  ContextHost by_label;
  by_label.label = "lab";
  request.compare_targets = {named, named, by_label, by_label};
  request.expand_group_id = "g1";
  auto targets = resolve_compare_targets(pool(), request);
  ASSERT_TRUE(targets) << targets.error().message;
  ASSERT_EQ(targets->size(), 12u);
  EXPECT_EQ((*targets)[0].host_id, "h5");
  EXPECT_EQ((*targets)[0].group, "Web");
  EXPECT_EQ((*targets)[1].label, "lab");
  for (const auto& t : *targets) EXPECT_NE(t.host_id, std::optional<std::string>("h0"));
}

TEST_F(ContextTest, TheDeployContextReachesThePrompt) {
  auto request = request_of("is it safe?", "analyze");
  request.deploy_profile_id = "p1";
  const DeployContextSource deploy = [](std::string_view id) -> Result<std::string> {
    if (id != "p1") return fail(AppError::not_found("Deploy profile"));
    return std::string("DEPLOY CONTEXT\nprofile: web (p1)\n");
  };
  auto context = build_ai_context(pool(), request, {}, deploy);
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->layers.back(), "L0:deploy");
  EXPECT_NE(context->text.find("[DEPLOY]\nDEPLOY CONTEXT\nprofile: web (p1)\n"), std::string::npos);
  EXPECT_NE(render_prompt(*context).find("\nDEPLOY CONTEXT\nprofile: web (p1)\n\nUser question:\n"), std::string::npos);
  request.deploy_profile_id = "gone";
  context = build_ai_context(pool(), request, {}, deploy);
  ASSERT_TRUE(context) << "a failing deploy context is absorbed";
  EXPECT_FALSE(context->deploy_text);
}

}  // namespace
}  // namespace korvelt::ai
