/*
 * Cuts a reply into its fenced blocks with a line scan, then runs a pattern on each block by
 * itself, so no match can span two blocks.
 */
#include "services/ai/fences.h"

#include <optional>

#include "services/ai/scrollback.h"

namespace korvelt::ai {

namespace {

std::string_view left_trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Longer runs of backticks close a block too. A line such as "```sh" does not, so inside an open
// block it is kept as body text.
bool closes_block(std::string_view line) {
  line = left_trimmed(line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line.size() >= 3 && line.find_first_not_of('`') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> fenced_blocks(std::string_view reply) {
  std::vector<std::string> blocks;
  std::optional<std::string> open;
  for (const auto line : text_lines(reply)) {
    if (!open) {
      if (left_trimmed(line).starts_with("```")) open = std::string(left_trimmed(line)) + "\n";
      continue;
    }
    if (closes_block(line)) {
      // The closing line is written as exactly three backticks whatever its length or indentation,
      // so patterns meet a single form.
      blocks.push_back(std::move(*open) + "```");
      open.reset();
      continue;
    }
    open->append(line);
    open->push_back('\n');
  }
  return blocks;
}

std::vector<FenceMatch> match_fences(std::string_view reply, const RE2& pattern) {
  std::vector<FenceMatch> matches;
  for (const auto& block : fenced_blocks(reply)) {
    FenceMatch match;
    // RE2 reports no match when asked for more groups than the pattern has, so the second output
    // is passed only when a second group exists. The pattern needs at least one group.
    const bool found = pattern.NumberOfCapturingGroups() >= 2
                           ? RE2::PartialMatch(block, pattern, &match.group1, &match.group2)
                           : RE2::PartialMatch(block, pattern, &match.group1);
    if (found) matches.push_back(std::move(match));
  }
  return matches;
}

}  // namespace korvelt::ai
