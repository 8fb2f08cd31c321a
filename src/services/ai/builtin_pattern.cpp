/*
 * Compiles a pattern with RE2's own error logging turned off, so a failure prints just the
 * caller's message before aborting, and a returned pointer is never null.
 */
#include "services/ai/builtin_pattern.h"

#include <cstdio>
#include <cstdlib>

namespace korvelt::ai {

std::unique_ptr<const RE2> compile_builtin_pattern(std::string_view pattern, std::string_view failure) {
  auto regex = std::make_unique<const RE2>(pattern, RE2::Quiet);
  if (!regex->ok()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(failure.size()), failure.data());
    std::abort();
  }
  return regex;
}

}  // namespace korvelt::ai
