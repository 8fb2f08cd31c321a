#pragma once
// Structured log events by target, written one line each to standard output:
// UTC time, level, message, named fields. The level filter takes directives such as
// "korvelt_terminal=info,korvelt_terminal_lib::ssh=debug"; a directive's target matches
// every target that begins with it. Safe from any thread once installed.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt::log {

enum class Level { kTrace = 0, kDebug, kInfo, kWarn, kError, kOff };

inline constexpr std::string_view kDefaultFilter = "korvelt_terminal=info";

namespace target {
inline constexpr std::string_view kApp = "korvelt_terminal_lib::app";
inline constexpr std::string_view kCommands = "korvelt_terminal_lib::commands";
inline constexpr std::string_view kError = "korvelt_terminal_lib::error";
inline constexpr std::string_view kShell = "korvelt_terminal::shell";
}  // namespace target

struct Field {
  std::string_view name;
  std::string value;
};

class LevelFilter {
 public:
  // Nothing when the text holds a directive that does not read.
  static std::optional<LevelFilter> parse(std::string_view text);
  static LevelFilter default_filter();

  // The lowest level admitted for a target (kOff when none).
  Level level_for(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;
};

struct LoggerOptions {
  std::optional<std::string> filter;  // SPDLOG_LEVEL's value, when set
  bool color = true;                  // off when NO_COLOR is set
  // Receives each finished line instead of standard output (tests).
  std::function<void(const std::string& line)> line_sink;
};

LoggerOptions options_from_environment();
void install(const LoggerOptions& options);

void write(std::string_view target, Level level, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(t, Level::kDebug, m, f); }
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(t, Level::kInfo, m, f); }
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(t, Level::kWarn, m, f); }
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(t, Level::kError, m, f); }

}  // namespace korvelt::log
