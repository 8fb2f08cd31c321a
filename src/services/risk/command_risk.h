#pragma once
// How risky a shell command looks, from two pattern lists: destructive commands (level 2)
// and commands that elevate or change packages and services (level 1). The lists are
// compiled once, on first use, and read-only afterwards; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

inline constexpr std::string_view kDestructiveReason = "Pattern matches a destructive command";
inline constexpr std::string_view kElevatedReason = "Uses sudo, package, or service-modifying actions";

// Empty, or the one reason of the first list that matches anywhere in the text.
std::vector<std::string> classify_command_risk(std::string_view command);
// 2 destructive, 1 elevated, 0 neither.
int command_risk_level(std::string_view command);

}  // namespace korvelt
