/*
 * Writes log events through one spdlog logger per target, all sharing one sink. An event goes from
 * write to logger_for, which finds or makes the target's logger with the level the filter grants
 * it; the line with its fields is put together only if that level admits the event. install
 * replaces the filter and the sink and drops the loggers, so later events pick up the new
 * settings. Without it, the first event sets up an uncoloured console. The state's mutex guards
 * setup and lookup, while output runs under the sink's own lock.
 */
#include "base/logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/utf8.h"

namespace korvelt::log {

namespace {

// Ignores case, so "WARN" and "warn" are the same level; an unknown word gives nothing.
std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::map<std::string, Level, std::less<>> kLevels = {
      {"trace", Level::kTrace}, {"debug", Level::kDebug}, {"info", Level::kInfo},
      {"warn", Level::kWarn},   {"error", Level::kError}, {"off", Level::kOff}};
  auto it = kLevels.find(lower);
  if (it == kLevels.end()) return std::nullopt;
  return it->second;
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-';
  });
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::kTrace: return spdlog::level::trace;
    case Level::kDebug: return spdlog::level::debug;
    case Level::kInfo: return spdlog::level::info;
    case Level::kWarn: return spdlog::level::warn;
    case Level::kError: return spdlog::level::err;
    case Level::kOff: break;
  }
  return spdlog::level::off;
}

// Upper-case level names padded to one width, as the log format shows them.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Indexed by spdlog's level numbers, from 0 for trace to 6 for off; number 5, critical, shows
    // as ERROR too.
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};
    const auto name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  // Cloning a pattern formatter clones its custom flags, so each copy owns its flag object.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// Hands each formatted line to a function. base_sink calls sink_it_ with its mutex held, so calls
// do not overlap, and the callback must not log through this same sink.
class CallbackSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CallbackSink(std::function<void(const std::string&)> callback) : callback_(std::move(callback)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // The formatter ends the text with a line break, which is taken off before the callback sees
    // it.
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    callback_(line);
  }
  void flush_() override {}

 private:
  std::function<void(const std::string&)> callback_;
};

struct LoggerState {
  std::mutex mutex;
  LevelFilter filter = LevelFilter::default_filter();
  // Null until install or the first event sets it.
  spdlog::sink_ptr sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Never destroyed: a thread that logs while the process ends finds it whole.
LoggerState& state() {
  static LoggerState* instance = new LoggerState();
  return *instance;
}

std::unique_ptr<spdlog::formatter> make_formatter(bool color) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // Makes '*' in the pattern stand for LevelFlag. This has to come before set_pattern, which looks
  // the flags up as it compiles the pattern; %^ and %$ enclose the coloured part.
  formatter->add_flag<LevelFlag>('*');
  formatter->set_pattern(color ? "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %v" : "%Y-%m-%dT%H:%M:%S.%fZ %* %v");
  return formatter;
}

std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.sink) {
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::never);
    console->set_formatter(make_formatter(false));
    s.sink = console;
  }
  auto it = s.loggers.find(target);
  if (it != s.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), s.sink);
  // A new spdlog logger starts at info, which would drop debug events that the filter admits.
  logger->set_level(to_spdlog(s.filter.level_for(target)));
  s.loggers.emplace(std::string(target), logger);
  return logger;
}

// Each value keeps at most this many bytes, so one field can never make a line huge.
constexpr std::size_t kFieldValueLimit = 4096;

// The cast matters where char is signed: bytes of a UTF-8 sequence would be negative and count as
// control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

bool needs_quotes(std::string_view value) {
  return value.empty() || value.find_first_of(" \"=") != std::string_view::npos ||
         std::any_of(value.begin(), value.end(), is_control);
}

// The longest start of `value` within the limit that does not split a UTF-8 sequence.
std::string_view capped(std::string_view value) {
  return value.substr(0, utf8_floor_boundary(value, kFieldValueLimit));
}

// Control characters (NUL, ESC, line breaks, DEL) are written as \xNN, so a value can
// neither end a line nor drive the terminal that shows the log.
void append_field_value(std::string& line, std::string_view full_value) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string_view value = capped(full_value);
  const std::size_t cut = full_value.size() - value.size();
  // A shortened value is quoted even if it is plain, so the note on the missing bytes stays inside
  // the quotes.
  if (cut == 0 && !needs_quotes(value)) {
    line += value;
    return;
  }
  line.push_back('"');
  for (char c : value) {
    if (is_control(c)) {
      const auto byte = static_cast<unsigned char>(c);
      line += "\\x";
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 0x0f]);
      continue;
    }
    if (c == '"' || c == '\\') line.push_back('\\');
    line.push_back(c);
  }
  // A value of 5000 ASCII bytes ends in "...(904 more bytes)".
  if (cut > 0) line += "...(" + std::to_string(cut) + " more bytes)";
  line.push_back('"');
}

}  // namespace

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
  LevelFilter filter;
  std::size_t start = 0;
  // With <=, an empty text or one that ends in a comma gets a last round on an empty part, which
  // is skipped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) {
      const std::size_t equals = part.find('=');
      if (equals == std::string_view::npos) {
        // A bare word is first tried as a level for all targets, then as a target admitted from
        // trace up: "debug" sets a level, "db" opens that target.
        if (auto level = parse_level(part)) {
          filter.directives_.push_back({"", *level});
        } else if (valid_target(part)) {
          filter.directives_.push_back({std::string(part), Level::kTrace});
        } else {
          return std::nullopt;
        }
      } else {
        const auto target_text = part.substr(0, equals);
        const auto level = parse_level(part.substr(equals + 1));
        // One bad directive fails the whole text. "=info" is refused as well, because the target
        // before the sign may not be empty.
        if (!level || !valid_target(target_text)) return std::nullopt;
        filter.directives_.push_back({std::string(target_text), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // A text of nothing but commas and spaces counts as unreadable, so a parsed filter has at least
  // one directive.
  if (filter.directives_.empty()) return std::nullopt;
  return filter;
}

// The result is dereferenced unchecked, so kDefaultFilter must remain a text that parses.
LevelFilter LevelFilter::default_filter() { return *parse(kDefaultFilter); }

Level LevelFilter::level_for(std::string_view target) const {
  // The most specific directive wins; a later one of equal length replaces an earlier one.
  const Directive* best = nullptr;
  for (const auto& directive : directives_) {
    // A plain prefix test that does not stop at "::", so "app" also matches "apple"; the empty
    // target matches everything.
    if (!target.starts_with(directive.target)) continue;
    if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
  }
  return best == nullptr ? Level::kOff : best->level;
}

bool LevelFilter::enabled(std::string_view target, Level level) const {
  const Level minimum = level_for(target);
  // kOff is the highest level, so without the first test an event of level kOff would pass a
  // target that is switched off.
  return minimum != Level::kOff && level >= minimum;
}

LoggerOptions options_from_environment() {
  LoggerOptions options;
  if (const char* filter = std::getenv("SPDLOG_LEVEL")) options.filter = filter;
  options.color = std::getenv("NO_COLOR") == nullptr;
  return options;
}

void install(const LoggerOptions& options) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::optional<LevelFilter> parsed;
  if (options.filter) parsed = LevelFilter::parse(*options.filter);
  // A filter that is unset or does not read gives the default instead of an error.
  s.filter = parsed ? *parsed : LevelFilter::default_filter();
  if (options.line_sink) {
    s.sink = std::make_shared<CallbackSink>(options.line_sink);
  } else {
    s.sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
        options.color ? spdlog::color_mode::always : spdlog::color_mode::never);
  }
  s.sink->set_formatter(make_formatter(options.color));
  // Existing loggers hold the old sink and level; clearing them makes the next event of each
  // target build a new one.
  s.loggers.clear();
}

void write(std::string_view target, Level level, std::string_view message,
           std::initializer_list<Field> fields) {
  // The shared pointer keeps this logger alive if install clears the map in the meantime.
  auto logger = logger_for(target);
  const auto spd_level = to_spdlog(level);
  if (!logger->should_log(spd_level)) return;
  std::string line(message);
  for (const auto& field : fields) {
    line.push_back(' ');
    line += field.name;
    line.push_back('=');
    append_field_value(line, field.value);
  }
  // Passed as finished text, not as a format string, so braces in a value are printed as they are.
  logger->log(spd_level, line);
}

}  // namespace korvelt::log
