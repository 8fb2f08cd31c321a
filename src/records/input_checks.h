#pragma once
// The checks that host, group, snippet and settings input pass through before anything
// touches the database. Each stops at the first failure (VALIDATION) or returns the
// record normalised: texts trimmed, blank optional texts absent, colours upper-cased,
// tag lists cleaned. Pure functions.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "records/inventory_inputs.h"

namespace korvelt {

// The longest text the page may send for a field, at sizes no real entry reaches: names,
// labels, addresses, paths and other one-line fields, and notes, commands and other bodies.
// Stored entries are read back on every list, so nothing larger is taken in.
inline constexpr std::size_t kLineTextLimit = 4 * 1024;
inline constexpr std::size_t kBodyTextLimit = 64 * 1024;

struct TextBound {
  std::string_view field;  // as the user knows it: "Host label"
  std::size_t limit;
  std::string_view text;
};
// VALIDATION "{field} must be at most {4 KiB|64 KiB}." for the first text over its limit.
Result<void> check_text_sizes(std::initializer_list<TextBound> bounds);
// An absent text as an empty one, for a bound.
inline std::string_view optional_text(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}
// Each element of a list, under the list's field name.
Result<void> check_text_sizes(std::string_view field, std::size_t limit, const std::vector<std::string>& texts);

Result<HostInput> validate_host_input(HostInput input);
// Refuses an address or user name holding a C0 control character: the network layer
// would stop at a NUL while trust is keyed on the whole text.
Result<void> check_connect_target(std::string_view address, std::string_view username);
Result<GroupInput> validate_group_input(GroupInput input);
Result<SnippetInput> validate_snippet_input(SnippetInput input);
Result<SettingsInput> validate_settings(SettingsInput input);

// An environment variable name a child process can be given: [A-Za-z_][A-Za-z0-9_]*.
// Anything else ("=", a blank, a NUL) would set another variable or none.
Result<void> check_environment_name(std::string_view name);

}  // namespace korvelt
