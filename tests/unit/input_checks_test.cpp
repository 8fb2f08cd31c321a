/*
 * Calls the record validators directly and checks both the error they report and the cleaned
 * record they return. A failure table starts from a valid input, changes a few fields and expects
 * one exact message, so a row that breaks two rules also pins which rule is tested first. The
 * other tests cover accepted input: values right at a limit, trimming, and blank optional texts
 * that turn into nullopt. The valid_ builders are shared, so changing one of their values moves
 * the starting point of the cases built on it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "records/input_checks.h"

namespace korvelt {
namespace {

// Baseline for password login. key_id is left at its default, so a case that switches to kKey has
// to set the key itself.
HostInput valid_host() {
  HostInput host;
  host.label = "web";
  host.address = "10.0.0.5";
  host.port = 22;
  host.username = "deploy";
  host.auth_method = AuthMethod::kPassword;
  return host;
}

SnippetInput valid_snippet() { return SnippetInput{"Disk usage", "df -h", std::nullopt, {}}; }

SettingsInput valid_settings() {
  SettingsInput s;
  s.theme = "dark";
  s.font_family = "JetBrains Mono";
  s.font_size = 14;
  s.cursor_style = "block";
  s.scrollback = 10000;
  s.default_port = 22;
  return s;
}

// Runs one validator over a table of changes. base is called again for each row, so a change made
// by one row cannot leak into the next.
template <typename Input, typename Check>
void expect_failures(Check check, Input (*base)(),
                     std::initializer_list<std::pair<std::function<void(Input&)>, std::string_view>> cases) {
  int index = 0;
  for (const auto& [change, message] : cases) {
    Input input = base();
    change(input);
    const auto result = check(std::move(input));
    // error() may be read only on a failed result, so an accepted input has to stop here. The
    // assertion returns from this helper alone: later rows are skipped, but the calling test goes
    // on.
    ASSERT_FALSE(result) << "case " << index;
    EXPECT_EQ(result.error(), AppError::validation(std::string(message))) << "case " << index;
    ++index;
  }
}

// Two rows break two rules at once: a blank label with an empty address reports the label, and
// port 0 with a blank key reports the port. The colour row has five digits, one short.
TEST(HostChecksTest, FirstFailingStepIsReported) {
  expect_failures<HostInput>(validate_host_input, valid_host, {
      {[](HostInput& h) { h.label = "   "; h.address = ""; }, "Host label is required."},
      {[](HostInput& h) { h.address = "\t"; }, "Host address is required."},
      {[](HostInput& h) { h.username = ""; }, "Username is required."},
      {[](HostInput& h) { h.port = 0; h.auth_method = AuthMethod::kKey; h.key_id = " "; },
       "Port must be between 1 and 65535."},
      {[](HostInput& h) { h.auth_method = AuthMethod::kKey; h.key_id = "  "; },
       "Select a private key for key authentication."},
      {[](HostInput& h) { h.color = "#12345"; }, "Color must be a six-digit hexadecimal value."},
  });
}

TEST(HostChecksTest, RecordComesBackNormalised) {
  HostInput input = valid_host();
  input.label = "  web  ";
  input.key_id = "key-1";
  // Tags are trimmed, blanks dropped, duplicates merged ignoring case and the rest sorted, so
  // these four entries become db and prod.
  input.tags = {"prod", " Prod ", "", "db"};
  input.group_id = "  ";
  input.notes = " hello ";
  input.color = " #a1b2c3 ";
  input.proxy_jump_host_id = "";
  const auto host = validate_host_input(input).value();
  EXPECT_EQ(host.label, "web");
  EXPECT_EQ(host.key_id, std::nullopt) << "the key id is dropped for password login";
  EXPECT_EQ(host.tags, (std::vector<std::string>{"db", "prod"}));
  EXPECT_EQ(host.group_id, std::nullopt);
  EXPECT_EQ(host.notes, "hello");
  EXPECT_EQ(host.color, "#A1B2C3");
  EXPECT_EQ(host.proxy_jump_host_id, std::nullopt);

  // The validator returned a new record and left input as it was, so the same raw values can be
  // tried with the other login methods. The key id survives, trimmed, for kKey alone.
  input.auth_method = AuthMethod::kKey;
  input.key_id = " key-1 ";
  EXPECT_EQ(validate_host_input(input).value().key_id, "key-1");
  input.auth_method = AuthMethod::kAgent;
  EXPECT_EQ(validate_host_input(input).value().key_id, std::nullopt);
}

TEST(GroupChecksTest, NameAndColor) {
  EXPECT_EQ(validate_group_input({"  ", std::nullopt}).error(), AppError::validation("Group name is required."));
  EXPECT_EQ(validate_group_input({" Ops ", "#00ff00"}).value().color, "#00FF00");
  EXPECT_EQ(validate_group_input({" Ops ", std::nullopt}).value().name, "Ops");
}

// A command of 10,001 bytes together with a name of 200 reports the command, so command length is
// tested before name length.
TEST(SnippetChecksTest, LimitsAndOrder) {
  expect_failures<SnippetInput>(validate_snippet_input, valid_snippet, {
      {[](SnippetInput& s) { s.name = " "; }, "Snippet name is required."},
      {[](SnippetInput& s) { s.command = "\n"; }, "Snippet command is required."},
      {[](SnippetInput& s) { s.command = std::string(10'001, 'x'); s.name = std::string(200, 'n'); },
       "Keep snippet commands under 10,000 characters."},
      {[](SnippetInput& s) { s.name = std::string(81, 'n'); }, "Keep snippet names under 80 characters."},
      {[](SnippetInput& s) {
         s.name.clear();
         // Length is counted in bytes, so 41 letters fail although they are far fewer than 80
         // characters.
         for (int i = 0; i < 41; ++i) s.name += "\u00e9";  // 82 bytes
       },
       "Keep snippet names under 80 characters."},
      {[](SnippetInput& s) { s.tags = {"a", "b", "c", "d", "e", "f", "g", "h", "i"}; },
       "Use at most eight tags per snippet."},
  });
}

TEST(SnippetChecksTest, LimitsAreInclusiveAndTagsCountAfterCleaning) {
  SnippetInput s = valid_snippet();
  s.name = std::string(80, 'n');
  s.command = std::string(10'000, 'x');
  // Nine entries, but A merges with a, which leaves eight, exactly the limit. Counting before
  // cleaning would reject this input.
  s.tags = {"a", "A", "b", "c", "d", "e", "f", "g", "h"};
  s.description = "   ";
  const auto cleaned = validate_snippet_input(s).value();
  EXPECT_EQ(cleaned.tags.size(), 8u);
  EXPECT_EQ(cleaned.description, std::nullopt);
}

// Theme and cursor style are matched with exact case. The number rows sit one step outside their
// ranges, such as 7 and 33 for a font size of 8 to 32.
TEST(SettingsChecksTest, BoundsAndLists) {
  expect_failures<SettingsInput>(validate_settings, valid_settings, {
      {[](SettingsInput& s) { s.theme = "Dark"; }, "Theme must be system, light, dark, solarized-dark, or one-dark."},
      {[](SettingsInput& s) { s.font_family = " "; }, "Font family is required."},
      {[](SettingsInput& s) { s.font_family = std::string(121, 'f'); }, "Keep font family names under 120 characters."},
      {[](SettingsInput& s) { s.font_size = 7; }, "Font size must be between 8 and 32."},
      {[](SettingsInput& s) { s.font_size = 33; }, "Font size must be between 8 and 32."},
      {[](SettingsInput& s) { s.cursor_style = "Block"; }, "Cursor style must be block, underline, or bar."},
      {[](SettingsInput& s) { s.scrollback = 99; }, "Scrollback must be between 100 and 100000."},
      {[](SettingsInput& s) { s.scrollback = 100'001; }, "Scrollback must be between 100 and 100000."},
      {[](SettingsInput& s) { s.default_port = 0; }, "Default port must be between 1 and 65535."},
  });
}

TEST(SettingsChecksTest, EdgesPassAndTextsAreTrimmed) {
  // The first pair tests both lower bounds together, the second both upper bounds. Only the first
  // names its type, because the element type of the list is deduced from it.
  for (auto [size, scrollback] : {std::pair<std::uint16_t, std::uint32_t>{8, 100}, {32, 100'000}}) {
    SettingsInput s = valid_settings();
    s.font_size = size;
    s.scrollback = scrollback;
    s.font_family = std::string(120, 'f');
    EXPECT_TRUE(validate_settings(s));
  }
  SettingsInput s = valid_settings();
  // Trimming comes before the comparison with the allowed values, otherwise the padded theme and
  // cursor style would be refused.
  s.theme = "  dark  ";
  s.cursor_style = " bar ";
  s.default_user = "  ";
  s.local_shell = " /bin/zsh ";
  const auto cleaned = validate_settings(s).value();
  EXPECT_EQ(cleaned.theme, "dark");
  EXPECT_EQ(cleaned.cursor_style, "bar");
  EXPECT_EQ(cleaned.default_user, std::nullopt);
  EXPECT_EQ(cleaned.local_shell, "/bin/zsh");
}

}  // namespace
}  // namespace korvelt
