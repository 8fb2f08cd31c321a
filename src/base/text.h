#pragma once
// Text normalisation shared by the input checks: Unicode-aware trimming, colour marks
// and tag lists. Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"

namespace korvelt {

// Trims Unicode White_Space at both ends; inner white space stays.
std::string trim_text(std::string_view text);

// Blank optional text becomes absent.
std::optional<std::string> trim_optional_text(std::optional<std::string> text);

// "#" + six hex digits, stored upper-cased; blank is absent. VALIDATION otherwise.
Result<std::optional<std::string>> normalize_color(std::optional<std::string> color);

// Only A-Z lowered; every other byte kept (for protocol words and ids).
std::string ascii_lower(std::string_view text);

// Whether `text` begins with `prefix`, A-Z and a-z taken as the same letters.
bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view prefix);

// Full Unicode lower-casing (root locale).
std::string unicode_lower(std::string_view text);

// The pieces between runs of Unicode White_Space, empty ones dropped; order and repeats kept.
std::vector<std::string> split_at_white_space(std::string_view text);

// Trimmed, blanks dropped, sorted by lower-cased form (stable), neighbours equal
// ignoring ASCII case collapsed to the first.
std::vector<std::string> normalize_tag_list(std::vector<std::string> tags);

// The texts with `separator` between them.
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);

// True when a trimmed text holds a line break, "`", "$(", ";" or "|".
bool has_shell_control_chars(const std::vector<std::string>& texts);

}  // namespace korvelt
