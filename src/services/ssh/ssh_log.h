#pragma once
// The log target of the SSH session code.

#include <string_view>

namespace korvelt {

inline constexpr std::string_view kSshLogTarget = "korvelt_terminal_lib::ssh";

}  // namespace korvelt
