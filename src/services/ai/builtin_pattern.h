#pragma once
// The assistant's built-in regular expressions (RE2, never std::regex): each is compiled
// once, on first use, into a process-lifetime object and read-only afterwards. A pattern
// that does not compile is a programming error and stops the process with its message.

#include <re2/re2.h>

#include <memory>
#include <string_view>

namespace korvelt::ai {

std::unique_ptr<const RE2> compile_builtin_pattern(std::string_view pattern, std::string_view failure);

}  // namespace korvelt::ai
