#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/ai/chat_run.h"
#include "services/ai/docs_search.h"
#include "services/ai/orchestrator.h"
#include "tests/support/provider_test_fixture.h"
#include "tests/support/core_harness.h"
#include "tests/unit/storage_test_fixture.h"
#include "tests/unit/toolkits_test_fixture.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using testing_support::make_store_dir;

class DocsSearchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // rm copes with trees deeper than a path may be long; remove_all does not.
    const std::string command = "rm -rf '" + dir_.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  void write(const std::string& relative, const std::string& text) {
    const auto file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  std::vector<std::pair<std::string, std::uint32_t>> ranked(const std::string& query, std::size_t limit = 10) {
    auto hits = ai::search_docs(root_, query, limit);
    EXPECT_TRUE(hits) << query << ": " << hits.error().message;
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& hit : hits ? *hits : std::vector<DocsSearchHit>{}) out.emplace_back(hit.path, hit.score);
    return out;
  }

  DocsSearchHit only_hit(const std::string& query) {
    auto hits = ai::search_docs(root_, query, 10);
    EXPECT_TRUE(hits && hits->size() == 1) << query;
    return hits && !hits->empty() ? hits->front() : DocsSearchHit{};
  }

  fs::path dir_ = make_store_dir();
  fs::path root_ = dir_ / "docs";
};

TEST_F(DocsSearchTest, FilesAreRankedByHowManyTermsTheyHold) {
  write("both.md", "# Both\nUse SSH with your keys.\n");
  write("guides/ssh.md", "# SSH guide\nConnect with ssh.\n");
  write("keyboard.md", "# Shortcuts\nThe KEYBOARD shortcuts.\n");
  write("neither.md", "# Other\nNothing here.\n");
  write("README.MD", "ssh keys ssh keys\n");
  write("notes.txt", "ssh keys\n");
  write("aaa.md", "ssh\n");
  using Ranked = std::vector<std::pair<std::string, std::uint32_t>>;
  const struct {
    const char* reason;
    const char* query;
    Ranked expected;
  } cases[] = {
      {"both words first, ties by path, the rest absent", "SSH Keys",
       {{"both.md", 2}, {"aaa.md", 1}, {"guides/ssh.md", 1}}},
      {"a repeated term counts twice", "ssh ssh", {{"aaa.md", 2}, {"both.md", 2}, {"guides/ssh.md", 2}}},
      {"a term matches inside a longer word", "key", {{"both.md", 1}, {"keyboard.md", 1}}},
      {"white space of any kind separates terms", "  nothing\u2003HERE\t", {{"neither.md", 2}}},
      {"no file holds the word", "kubernetes", {}},
      {"a blank query finds nothing", " \t\u00a0", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ranked(c.query), c.expected) << c.reason;
  EXPECT_EQ(ranked("ssh", 2), (Ranked{{"aaa.md", 1}, {"both.md", 1}})) << "the limit keeps the best";
  EXPECT_EQ(ranked("ssh", 0), Ranked{}) << "a limit of 0 keeps none";
}

TEST_F(DocsSearchTest, TitleAndSnippetComeFromTheFirstHeadingAndMatchingLine) {
  const std::string long_line = "match " + std::string(294, 'x');
  const std::string wide_line = "match " + std::string(233, 'y') + "\u00e9\u00e9";  // 239 bytes + 4
  const struct {
    const char* reason;
    std::string text;
    std::string title;
    std::string snippet;
  } cases[] = {
      {"heading trimmed, snippet trimmed", "#  Setup  \r\n\r\n   the match line  \r\nmore\n", "Setup", "the match line"},
      {"no heading: the path is the title", "just a match\n", "doc.md", "just a match"},
      {"'##' and '#text' are not headings", "## Sub\n#Tag\n# Real\nmatch\n", "Real", "match"},
      {"only leading number signs go", "# ## Deep #\nmatch\n", "## Deep #", "match"},
      {"a bare heading gives an empty title", "# \nmatch\n", "", "match"},
      {"a long line is cut at 240 bytes with an ellipsis", long_line + "\n", "doc.md", long_line.substr(0, 240) + "\u2026"},
      {"the cut stays on a character boundary", wide_line, "doc.md", wide_line.substr(0, 239) + "\u2026"},
      {"the match is case-insensitive, the snippet keeps the case", "# T\nA MATCH Here\n", "T", "A MATCH Here"},
  };
  for (const auto& c : cases) {
    write("doc.md", c.text);
    const auto hit = only_hit("match");
    EXPECT_EQ(hit.title, c.title) << c.reason;
    EXPECT_EQ(hit.snippet, c.snippet) << c.reason;
  }
}

TEST_F(DocsSearchTest, UnreadableAndForeignFilesAreSkipped) {
  write("latin1.md", "ssh caf\xe9\n");
  write("ok.md", "ssh\n");
  fs::create_directories(root_ / "folder.md");
  EXPECT_EQ(ranked("ssh"), (std::vector<std::pair<std::string, std::uint32_t>>{{"ok.md", 1}}));
}

TEST_F(DocsSearchTest, LinksToFoldersAreNotFollowed) {
  write("guide.md", "# Guide\nssh\n");
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside" / "secret.md") << "ssh outside\n";
  fs::create_directory_symlink(root_, root_ / "loop");
  fs::create_directory_symlink(dir_ / "outside", root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "missing", root_ / "dangling");
  EXPECT_EQ(ranked("ssh"), (std::vector<std::pair<std::string, std::uint32_t>>{{"guide.md", 1}}));
}

// A folder whose path is longer than the system allows cannot be listed, even by root.
void make_unlistable_folder(const fs::path& parent) {
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string name(200, 'd');
  for (int level = 0; level < 25 && fd >= 0; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  ::close(fd);
}

TEST_F(DocsSearchTest, FailuresNameTheDocumentationOrItsFolders) {
  const struct {
    const char* reason;
    std::string query;
    bool create_root;
    bool deep_folder;
    std::string message;  // empty: an empty list
  } cases[] = {
      {"a blank query does not look for the folder", "  ", false, false, ""},
      {"a missing folder", "ssh", false, false, "Documentation directory is unavailable."},
      {"a folder that cannot be listed fails the whole search", "ssh", true, true, "Could not read docs."},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    if (c.create_root) write("a.md", "ssh\n");
    if (c.deep_folder) make_unlistable_folder(root_);
    auto hits = ai::search_docs(root_, c.query, 10);
    if (c.message.empty()) {
      EXPECT_TRUE(hits && hits->empty()) << c.reason;
    } else {
      ASSERT_FALSE(hits) << c.reason;
      EXPECT_EQ(hits.error().code, std::string("VALIDATION")) << c.reason;
      EXPECT_EQ(hits.error().message, c.message) << c.reason;
    }
  }
  std::ofstream(dir_ / "plain") << "x";
  auto not_a_folder = ai::search_docs(dir_ / "plain", "ssh", 10);
  ASSERT_FALSE(not_a_folder);
  EXPECT_EQ(not_a_folder.error().message, "Documentation directory is unavailable.");
}

TEST(DocsSearchFormatTest, HitsBecomeOneBulletEach) {
  EXPECT_EQ(ai::format_docs_search_results({}), "No matching Korvelt AI docs found for this query.");
  const std::vector<DocsSearchHit> hits{{"a.md", "A *title*", "first line", 2}, {"g/b.md", "B", "`code`", 1}};
  EXPECT_EQ(ai::format_docs_search_results(hits),
            "Matching documentation:\n"
            "- **A *title*** (`a.md`) \u2014 first line\n"
            "- **B** (`g/b.md`) \u2014 `code`\n");
}

TEST_F(DocsSearchTest, TheCommandSearchesTheResourcesDocumentation) {
  for (int i = 0; i < 12; ++i) write("page" + std::to_string(i + 10) + ".md", "# Page\nssh\n");
  testing_support::ScopedResourceDir resources(dir_);
  testing_support::CoreHarness core;
  const struct {
    const char* reason;
    std::string args;
    bool ok;
    std::size_t hits;
  } cases[] = {
      {"at most 10 without a limit", R"({"query":"ssh"})", true, 10},
      {"a null limit is the default", R"({"query":"ssh","limit":null})", true, 10},
      {"a limit above the count", R"({"query":"ssh","limit":4294967295})", true, 12},
      {"a limit of 0", R"({"query":"ssh","limit":0})", true, 0},
      {"a negative limit is refused before the search", R"({"query":"ssh","limit":-1})", false, 0},
      {"a fractional limit is refused", R"({"query":"ssh","limit":1.5})", false, 0},
      {"the query is required", R"({})", false, 0},
  };
  for (const auto& c : cases) {
    const auto answer = core.call("ai_docs_search", c.args);
    ASSERT_EQ(answer.ok, c.ok) << c.reason << ": " << answer.body;
    const auto body = nlohmann::json::parse(answer.body);
    if (c.ok) {
      EXPECT_EQ(body.size(), c.hits) << c.reason;
    } else {
      EXPECT_TRUE(body.is_string()) << c.reason << ": the shell's own message, not an AppError";
    }
  }
  EXPECT_EQ(core.call("ai_docs_search", R"({"query":"ssh","limit":1})").body,
            R"([{"path":"page10.md","title":"Page","snippet":"ssh","score":1}])");
}

TEST(BundledDocsTest, TheShippedDocumentationAnswersCommonQuestions) {
  testing_support::CoreHarness core;  // the tree's resources/, found from the test binary
  const struct {
    const char* query;
    const char* page;
  } cases[] = {
      {"incident report pdf", "assistant/timeline-and-incidents.md"},
      {"approve destructive plan", "assistant/plans.md"},
      {"openai-compatible base url", "assistant/providers.md"},
      {"port forward dynamic", "files-and-forwards.md"},
      {"mcp allow list", "assistant/mcp.md"},
  };
  for (const auto& c : cases) {
    const auto answer = core.call("ai_docs_search", nlohmann::json{{"query", c.query}}.dump());
    ASSERT_TRUE(answer.ok) << c.query << ": " << answer.body;
    const auto hits = nlohmann::json::parse(answer.body);
    ASSERT_FALSE(hits.empty()) << c.query;
    EXPECT_EQ(hits[0]["path"], c.page) << c.query;
    EXPECT_NE(hits[0]["title"], hits[0]["path"]) << c.page << " opens with a title";
  }
}

class DocsSearchChatTest : public testing_support::StoreTest {
 protected:
  testing_support::ScriptedHttpServer http;
  testing_support::ProviderTestServices providers;
};

TEST_F(DocsSearchChatTest, TheSearchDocsModeSendsTheMatchingPagesToTheModel) {
  const fs::path resources = make_store_dir();
  fs::create_directories(resources / "docs");
  std::ofstream(resources / "docs" / "tunnels.md") << "# Tunnels\nA local forward listens here.\n";
  testing_support::ScopedResourceDir scoped(resources);
  providers.store_key("openai", "sk-test-key");
  const nlohmann::json reply = {{"choices", {{{"message", {{"role", "assistant"}, {"content", "See the page."}}}}}}};
  http.add(testing_support::http_answer(200, reply.dump()));
  auto orchestrator =
      ai::new_ai_orchestrator({pool(), providers.pointing_at(http), nullptr, {}, {}, ai::resource_docs_search()});
  ChatRequest request;
  request.mode = "search_docs";
  request.user_message = "how does a local forward work";
  request.provider = "openai";
  const auto result = ai::run_ai_chat(*orchestrator, [](std::string_view, std::string) {}, request);
  ASSERT_TRUE(result) << result.error().message;
  const auto sent = http.requests();
  ASSERT_EQ(sent.size(), 1u);
  const auto prompt = nlohmann::json::parse(sent[0].body)["messages"].dump();
  EXPECT_NE(prompt.find("Matching documentation:\\n- **Tunnels** (`tunnels.md`) \u2014 A local forward listens here."),
            std::string::npos)
      << prompt;
  fs::remove_all(resources);
}

}  // namespace
}  // namespace korvelt
