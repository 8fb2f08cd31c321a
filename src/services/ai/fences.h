#pragma once
// The fenced blocks of a reply, found line by line as Markdown does: a line starting with
// three backticks opens a block, and only a line of backticks alone closes it, so the
// closing fence of one block is never read as the opening of the next. Each block comes
// back as its own text ("```" + info + line feed + body + line feed + "```"), ready for
// the fence patterns of the modules that parse replies. A block never closed is dropped.
// Pure.

#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace korvelt::ai {

std::vector<std::string> fenced_blocks(std::string_view reply);

// Each block that `pattern` matches, with its capture groups (at most two are read).
struct FenceMatch {
  std::string group1;
  std::string group2;
};
std::vector<FenceMatch> match_fences(std::string_view reply, const RE2& pattern);

}  // namespace korvelt::ai
