#pragma once
// Release version numbers "major.minor.patch", optionally with "-pre.release" and
// "+build" parts, ordered as semantic versioning orders them. Plain values; safe from any
// thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt::updater {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated pre-release identifiers; empty for a release. Build metadata is dropped:
  // it takes no part in the order.
  std::vector<std::string> pre_release;

  // Nothing when the text is not a version number.
  static std::optional<SemanticVersion> parse(std::string_view text);
};

// A pre-release sorts below its release; identifiers compare numerically when both are digits.
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
bool operator==(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace korvelt::updater
