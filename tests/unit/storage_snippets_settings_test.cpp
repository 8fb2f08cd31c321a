/*
 * Covers snippets and settings, from the repository calls down to the raw rows. Snippets are
 * created through the repository and then read back, or planted by SQL when the repository would
 * not write such a row. Settings are created by the first get_settings, so tests that alter the
 * row call it once before their UPDATE. Bad numbers in the row make the read fail, while a bad
 * config text falls back to defaults; the config reader and writer are also tested alone, without
 * a database.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "storage/repositories/settings_repository.h"
#include "storage/repositories/snippets_repository.h"
#include "storage/settings_config.h"
#include "tests/support/log_capture.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::LogCapture;
using SnippetsRepositoryTest = testing_support::StoreTest;
using SettingsRepositoryTest = testing_support::StoreTest;

TEST_F(SnippetsRepositoryTest, CreatedSnippetsStoreTheCheckedInputAndGoLast) {
  // The input is normalised before it is stored: the name loses its outer spaces, the blank
  // description becomes absent, and of the four tags the blank one goes, A folds into a, and the
  // rest are sorted.
  auto first = create_snippet(pool(), {" uptime ", "uptime", "  ", {"b", "a", "A", " "}});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->name, "uptime");
  EXPECT_FALSE(first->description);
  EXPECT_EQ(first->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first->sort_order, 0);
  EXPECT_EQ(first->created_at, first->updated_at);
  EXPECT_EQ(first->id.rfind("snippet_", 0), 0u);

  // With one row at 7, the next snippet gets 8. Numbering by row count would give 1 and place it
  // ahead of the existing one.
  exec("UPDATE snippets SET sort_order = 7");
  auto next = create_snippet(pool(), {"df", "df -h", "disk", {}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->sort_order, 8);
  EXPECT_TRUE(next->tags.empty());
  // No tags is stored as an empty JSON list, not as NULL or an empty text.
  EXPECT_EQ(text("SELECT tags AS v FROM snippets WHERE id = '" + next->id + "'"), "[]");

  EXPECT_EQ(create_snippet(pool(), {"x", " ", std::nullopt, {}}).error(),
            AppError::validation("Snippet command is required."));
}

TEST_F(SnippetsRepositoryTest, GetAndDeleteReportMissingSnippets) {
  auto snippet = create_snippet(pool(), {"ls", "ls", std::nullopt, {}});
  ASSERT_TRUE(snippet);
  ASSERT_TRUE(delete_snippet(pool(), snippet->id));
  const AppError missing = AppError::not_found("Snippet");
  EXPECT_EQ(delete_snippet(pool(), snippet->id).error(), missing);
  EXPECT_EQ(get_snippet(pool(), snippet->id).error(), missing);
}

TEST_F(SnippetsRepositoryTest, TagsThatAreNotAListOfTextsReadAsADatabaseFailure) {
  // These rows are planted by SQL because create_snippet takes its tags as strings. Both texts are
  // valid JSON, so it is the shape that is refused: an object in one, a number inside the list in
  // the other.
  exec(
      "INSERT INTO snippets (id, name, command, tags, created_at, updated_at) VALUES "
      "('object', 'n', 'c', '{\"a\":1}', 1, 1), ('number', 'n', 'c', '[1]', 1, 1)");
  LogCapture capture;
  EXPECT_EQ(get_snippet(pool(), "object").error(), AppError::database());
  EXPECT_EQ(get_snippet(pool(), "number").error(), AppError::database());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SettingsRepositoryTest, TheFirstReadStoresTheDefaultsAndLeavesTheOldRowAlone) {
  // The migrations already seed a row with id app. The first read ignores it and inserts a
  // separate default row, which is why the table ends up with two rows and app still says system.
  auto first = get_settings(pool());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->id, "default");
  EXPECT_EQ(first->theme, "dark");
  EXPECT_EQ(first->font_family, "JetBrains Mono");
  EXPECT_EQ(first->font_size, 14);
  EXPECT_EQ(first->cursor_style, "block");
  EXPECT_EQ(first->scrollback, 10000u);
  EXPECT_EQ(first->default_port, 22);
  EXPECT_FALSE(first->default_user);
  EXPECT_TRUE(first->confirm_disconnect && first->auto_update && !first->telemetry);
  EXPECT_FALSE(first->local_shell);
  EXPECT_TRUE(first->restore_tabs && first->reconnect_enabled && first->deploy_enabled);
  EXPECT_EQ(text("SELECT config AS v FROM settings WHERE id = 'default'"),
            R"({"localShell":null,"restoreTabs":true,"reconnectEnabled":true,"deployEnabled":true})");
  EXPECT_EQ(text("SELECT theme AS v FROM settings WHERE id = 'app'"), "system");

  // The second read must return the stored row rather than write the defaults again. A flag of 2
  // reads as true, so any non-zero integer need not be exactly 1.
  exec("UPDATE settings SET theme = 'light', telemetry = 2 WHERE id = 'default'");
  auto second = get_settings(pool());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->theme, "light");
  EXPECT_TRUE(second->telemetry);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM settings"), 2);
}

TEST_F(SettingsRepositoryTest, ConcurrentFirstReadsBothSucceed) {
  // Both tasks wait on one shared future, so neither can finish its read before the other task has
  // been launched. Each may find the row missing and try to insert it; both must still succeed and
  // leave one row.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  auto read = [&] {
    start.wait();
    return get_settings(pool());
  };
  auto a = std::async(std::launch::async, read);
  auto b = std::async(std::launch::async, read);
  go.set_value();
  auto first = a.get();
  auto second = b.get();
  EXPECT_TRUE(first) << (first ? "" : first.error().message);
  EXPECT_TRUE(second) << (second ? "" : second.error().message);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM settings WHERE id = 'default'"), 1);
}

TEST_F(SettingsRepositoryTest, NumbersOutsideTheirFieldReadAsADatabaseFailure) {
  // Creates the default row; without it the UPDATE statements below would match nothing.
  ASSERT_TRUE(get_settings(pool()));
  // 65536 and 4294967296 are 2^16 and 2^32, one past the largest unsigned 16-bit and 32-bit
  // values.
  const char* changes[] = {"font_size = 70000", "font_size = -1", "default_port = 65536", "scrollback = 4294967296"};
  for (const char* change : changes) {
    // The sound values come first to undo the previous case. The changed column is then assigned
    // twice in one UPDATE, and SQLite keeps the rightmost assignment, so exactly one number is
    // wrong in each pass.
    exec(std::string("UPDATE settings SET font_size = 14, default_port = 22, scrollback = 10000, ") + change +
         " WHERE id = 'default'");
    LogCapture capture;
    EXPECT_EQ(get_settings(pool()).error(), AppError::database()) << change;
    EXPECT_TRUE(capture.lines().empty()) << change;
  }
}

// Holds an accepted text and the two values that vary. The other two flags are expected to be true
// throughout, so no case here may switch them off.
struct ConfigCase {
  const char* why;
  const char* text;
  std::optional<std::string> local_shell;
  bool restore_tabs;
};

TEST(SettingsConfigTest, ReadsTheObjectAndArrayFormsAndRefusesTheRest) {
  // In the array form the position names the setting: [null,false] sets no shell and turns
  // restore_tabs off. Settings that are left out take their defaults in both forms.
  const ConfigCase cases[] = {
      {"empty object", "{}", std::nullopt, true},
      {"one flag", R"({"restoreTabs":false})", std::nullopt, false},
      {"a shell", R"( {"localShell":"/bin/zsh"} )", "/bin/zsh", true},
      {"an extra key is skipped", R"({"theme":{"deep":[1,2]},"restoreTabs":false})", std::nullopt, false},
      {"array form", "[null,false]", std::nullopt, false},
      {"empty array", "[]", std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto config = read_settings_config(c.text);
    ASSERT_TRUE(config) << c.why;
    EXPECT_EQ(config->local_shell, c.local_shell) << c.why;
    EXPECT_EQ(config->restore_tabs, c.restore_tabs) << c.why;
    EXPECT_TRUE(config->reconnect_enabled && config->deploy_enabled) << c.why;
  }
  // Unknown keys are skipped, but a repeated known key is refused, as are values of the wrong
  // type, a fifth array element, a trailing comma and text after the object.
  const char* refused[] = {
      "",
      "null",
      "true",
      "\"x\"",
      "{",
      R"({"restoreTabs":"false"})",
      R"({"restoreTabs":1})",
      R"({"deployEnabled":true,"deployEnabled":false})",
      "[null,true,true,true,true]",
      "[null,]",
      "{} x",
      R"({"localShell":false})",
  };
  for (const char* text : refused) EXPECT_FALSE(read_settings_config(text)) << text;
}

TEST_F(SettingsRepositoryTest, AConfigThatDoesNotReadGivesAllFourDefaults) {
  ASSERT_TRUE(get_settings(pool()));
  // The shell is well formed, yet it is dropped too, because restoreTabs holds text. The config is
  // taken whole or not at all, and the read itself still succeeds.
  exec(R"(UPDATE settings SET config = '{"localShell":"/bin/zsh","restoreTabs":"yes"}' WHERE id = 'default')");
  auto settings = get_settings(pool());
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->local_shell);
  EXPECT_TRUE(settings->restore_tabs);
}

TEST(SettingsConfigTest, WritesAllFourKeysInOrder) {
  EXPECT_EQ(encode_settings_config({"/bin/fish", false, true, false}),
            R"({"localShell":"/bin/fish","restoreTabs":false,"reconnectEnabled":true,"deployEnabled":false})");
}

}  // namespace
}  // namespace korvelt
