/*
 * Checks which log messages pass the filter and how the passing ones are written. A LevelFilter is
 * the default or is parsed from comma-separated directives, and is asked with a target and a
 * level. The logger tests create a LogCapture before logging, then read the finished lines back
 * from it.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/logger.h"
#include "tests/support/log_capture.h"

namespace korvelt::log {
namespace {

TEST(LevelFilterTest, DefaultAdmitsOurInfoButNotDebugOrLibraries) {
  const auto filter = LevelFilter::default_filter();
  EXPECT_TRUE(filter.enabled("korvelt_terminal_lib::app", Level::kInfo));
  EXPECT_TRUE(filter.enabled("korvelt_terminal_lib::error", Level::kError));
  EXPECT_FALSE(filter.enabled("korvelt_terminal_lib::app", Level::kDebug));
  // Targets outside the application's own are silent by default, even for errors.
  EXPECT_FALSE(filter.enabled("libssh", Level::kError));
}

TEST(LevelFilterTest, DirectivesReplaceTheDefault) {
  struct Case {
    std::string_view text;
    std::string_view target;
    Level level;
    bool enabled;
  };
  // A directive covers the targets that start with its text, so "korvelt_terminal" also matches
  // "korvelt_terminal_lib::app". A bare level covers all targets, a target's own directive
  // overrides it, and a target that no directive covers is off even for errors.
  const Case cases[] = {
      {"korvelt_terminal_lib::ssh=debug", "korvelt_terminal_lib::ssh::session", Level::kDebug, true},
      {"korvelt_terminal_lib::ssh=debug", "korvelt_terminal_lib::app", Level::kError, false},
      {"warn", "anything", Level::kWarn, true},
      {"warn", "anything", Level::kInfo, false},
      {"info,korvelt_terminal_lib::db=off", "korvelt_terminal_lib::db", Level::kError, false},
      {"korvelt_terminal=trace", "korvelt_terminal_lib::app", Level::kTrace, true},
  };
  for (const auto& c : cases) {
    const auto filter = LevelFilter::parse(c.text);
    ASSERT_TRUE(filter) << c.text;
    EXPECT_EQ(filter->enabled(c.target, c.level), c.enabled) << c.text << " " << c.target;
  }
}

TEST(LevelFilterTest, UnreadableFiltersAreRefused) {
  // In turn: no text at all, an unknown level, a level without a target, and a space inside a
  // target.
  for (std::string_view bad : {"", "korvelt=loud", "=info", "a b=info"}) {
    EXPECT_FALSE(LevelFilter::parse(bad)) << bad;
  }
}

TEST(LoggerTest, LinesCarryTimeLevelMessageAndFields) {
  testing_support::LogCapture capture;
  info(target::kApp, "local database initialized");
  warn(target::kApp, "local pty kill failed", {{"error", "no such process"}, {"session", "abc"}});
  debug(target::kApp, "not shown");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  // Z ends the time, and the level is right-aligned to five characters, so INFO has two spaces
  // before it and WARN, below, one after the separator.
  EXPECT_NE(lines[0].find("Z  INFO local database initialized"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" WARN local pty kill failed error=\"no such process\" session=abc"), std::string::npos)
      << lines[1];
  // The fifth character is the dash after a four-digit year.
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(lines[0].find("korvelt_terminal_lib"), std::string::npos) << "the target is not printed";
}

// A value from outside (a server's text, a file name) must neither break the line nor
// drive the terminal that shows the log, however it is made.
TEST(LoggerTest, ControlCharactersInValuesAreEscaped) {
  struct Case {
    const char* why;
    std::string value;
    std::string written;
  };
  // One control byte is enough to put the value in quotes, and it is written as \x with two
  // lower-case hex digits. Quotes and backslashes inside get a backslash. The NUL case passes its
  // length, 3, because a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"plain", "abc", "v=abc"},
      {"NUL", std::string("a\0b", 3), R"(v="a\x00b")"},
      {"escape sequence", "\x1b[2J", R"(v="\x1b[2J")"},
      {"line breaks", "one\r\ntwo", R"(v="one\x0d\x0atwo")"},
      {"tab and bell", "a\tb\a", R"(v="a\x09b\x07")"},
      {"DEL", "x\x7f", R"(v="x\x7f")"},
      {"quote and backslash when quoted", "say \"C:\\\"", R"(v="say \"C:\\\"")"},
      {"empty", "", R"(v="")"},
      {"UTF-8 as it is", "gr\xC3\xBC\xC3\x9F", "v=gr\xC3\xBC\xC3\x9F"},
  };
  for (const auto& c : cases) {
    testing_support::LogCapture capture;
    warn(target::kApp, "m", {{"v", c.value}});
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << c.why;
    // Matching the end of the line also shows that nothing follows the value.
    EXPECT_TRUE(lines[0].ends_with(" WARN m " + c.written)) << c.why << ": " << lines[0];
  }
}

TEST(LoggerTest, EachValueIsCappedAtAFewKilobytes) {
  testing_support::LogCapture capture;
  // The limit is 4,096 bytes for each value, not for the line: 10,000,000 - 4,096 leaves the
  // 9,995,904 reported below, and the field after it is kept whole.
  warn(target::kApp, "huge", {{"v", std::string(10'000'000, 'a')}, {"next", "kept"}});
  // Cut before a two-byte letter that would straddle the limit, never inside it.
  warn(target::kApp, "letter", {{"v", std::string(4095, 'b') + "\xC3\xA9" + "tail"}});
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[0].size(), 5000u);
  EXPECT_NE(lines[0].find("a...(9995904 more bytes)\" next=kept"), std::string::npos);
  // The two-byte letter takes bytes 4,096 and 4,097, so the cut falls after 4,095; the letter and
  // "tail" make the 6 bytes left out.
  EXPECT_NE(lines[1].find("b...(6 more bytes)\""), std::string::npos) << lines[1].substr(lines[1].size() - 40);
}

}  // namespace
}  // namespace korvelt::log
