#include <gtest/gtest.h>

#include <mutex>

#include "app/logger.h"
#include "tests/support/log_capture.h"

namespace korvelt::log {
namespace {

TEST(LevelFilterTest, DefaultAdmitsOurInfoButNotDebugOrLibraries) {
  const auto filter = LevelFilter::default_filter();
  EXPECT_TRUE(filter.enabled("korvelt_terminal_lib::app", Level::kInfo));
  EXPECT_TRUE(filter.enabled("korvelt_terminal_lib::error", Level::kError));
  EXPECT_FALSE(filter.enabled("korvelt_terminal_lib::app", Level::kDebug));
  EXPECT_FALSE(filter.enabled("libssh", Level::kError));
}

TEST(LevelFilterTest, DirectivesReplaceTheDefault) {
  struct Case {
    std::string_view text;
    std::string_view target;
    Level level;
    bool enabled;
  };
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
  EXPECT_NE(lines[0].find("Z  INFO local database initialized"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" WARN local pty kill failed error=\"no such process\" session=abc"), std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[0][4], '-');
  EXPECT_EQ(lines[0].find("korvelt_terminal_lib"), std::string::npos) << "the target is not printed";
}

}  // namespace
}  // namespace korvelt::log
