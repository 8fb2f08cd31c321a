#pragma once
// What the terminal text shows at a glance: the last commands typed after a shell prompt
// (or starting with a well-known tool) and the block from the first line that reports an
// error. Its two patterns are compiled once, on first use; pure, safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt::ai {

struct ScrollbackScan {
  std::vector<std::string> recent_commands;  // oldest first, at most 5
  std::optional<std::string> error_block;    // at most 20 lines
};

ScrollbackScan scan_scrollback(std::string_view text);

// The text cut at line feeds, a carriage return before a line feed dropped; no empty last
// line for a final line feed.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace korvelt::ai
