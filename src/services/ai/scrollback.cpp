/*
 * Picks recent commands and the first error block out of terminal text. scan_scrollback cuts the
 * text into lines with text_lines, then passes over them twice: backwards for commands, which
 * command_of recognises, and forwards for the first line that matches the error pattern. The two
 * results are independent, and either can be empty.
 */
#include "services/ai/scrollback.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "services/ai/builtin_pattern.h"

namespace korvelt::ai {

namespace {

// A prompt sign at the start or after white space, or closing a shell's usual prompt:
// "user@host:~$ ", "root@h:/etc# " (after an optional "(venv) "), "[user@host dir]$ ".
const RE2& prompt_pattern() {
  // The only capture is the text after the prompt sign: "(venv) root@h:/etc# ls -la" gives "ls
  // -la".
  static const auto regex = compile_builtin_pattern(
      R"((?:^(?:\([^)\n]*\)\s*)?[\w.-]+@[\w.-]+(?::[^\s$#%>]*)?|^\[[^\]\n]*\]|^|\s)(?:\$|#|%|>)\s*(.+)$)",
      "valid prompt regex");
  return *regex;
}

const RE2& error_pattern() {
  static const auto regex = compile_builtin_pattern(
      R"((?i)\b(error|failed|failure|fatal|exception|denied|refused|panic|traceback|segmentation fault)\b)",
      "valid error regex");
  return *regex;
}

constexpr std::array<std::string_view, 12> kCommandStarts{"sudo ", "systemctl ", "docker ", "kubectl ",
                                                          "npm ",  "git ",       "curl ",   "ssh ",
                                                          "cd ",   "ls",         "cat ",    "grep "};
constexpr std::size_t kMostCommands = 5;
constexpr std::size_t kLongestCommand = 240;
constexpr std::size_t kErrorBlockLines = 20;

std::optional<std::string> command_of(const std::string& line) {
  std::string typed;
  if (RE2::PartialMatch(line, prompt_pattern(), &typed)) {
    typed = trim_text(typed);
    // A line with a prompt is settled here: if its command is too long, the known-tool test below
    // is not tried.
    if (typed.empty() || typed.size() > kLongestCommand) return std::nullopt;
    return typed;
  }
  const std::string lowered = ascii_lower(line);
  // Only the comparison is in lower case; the command is returned as it was typed. Most entries
  // end in a space so that they match a whole word, but "ls" has none so that a bare "ls" counts.
  const bool known = std::ranges::any_of(kCommandStarts, [&](std::string_view s) { return lowered.starts_with(s); });
  if (known && line.size() <= kLongestCommand) return line;
  return std::nullopt;
}

}  // namespace

// The views point into text, so the caller must keep that text alive while using them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

ScrollbackScan scan_scrollback(std::string_view text) {
  ScrollbackScan scan;
  const auto lines = text_lines(text);
  // Walking from the end finds the newest commands first and stops at five; the reversal below
  // restores the typed order. Of seven commands, the third to the seventh remain. Repeated
  // commands are kept.
  for (auto it = lines.rbegin(); it != lines.rend() && scan.recent_commands.size() < kMostCommands; ++it) {
    const std::string line = trim_text(*it);
    if (line.empty()) continue;
    if (auto command = command_of(line)) scan.recent_commands.push_back(std::move(*command));
  }
  std::ranges::reverse(scan.recent_commands);
  const auto first_error = std::ranges::find_if(lines, [](std::string_view l) { return RE2::PartialMatch(l, error_pattern()); });
  if (first_error != lines.end()) {
    std::string block;
    // Limited by the lines that are left, so the iterator cannot pass the end: an error on the
    // 96th of 100 lines gives a block of 5.
    const auto last = first_error + std::min<std::ptrdiff_t>(kErrorBlockLines, lines.end() - first_error);
    for (auto it = first_error; it != last; ++it) {
      if (it != first_error) block += '\n';
      block.append(*it);
    }
    block = trim_text(block);
    // A block under 8 bytes says too little to report: a lone "error" has 5 and is dropped.
    if (block.size() >= 8) scan.error_block = std::move(block);
  }
  return scan;
}

}  // namespace korvelt::ai
