/*
 * Checks the text helpers mostly through tables of input and expected result, using non-fatal
 * expectations so that one bad row does not hide the rest. A boundary runs through the tables:
 * letter case is folded for ASCII only, while white space includes Unicode spaces. Malformed UTF-8
 * has defined results too, either kept as bytes or replaced, depending on the helper.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "base/utf8.h"

namespace korvelt {
namespace {

using Tags = std::vector<std::string>;

TEST(TextTest, TrimOptionalText) {
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> expected;
    const char* why;
  };
  const Case cases[] = {
      {"  prod  ", "prod", "spaces around"},
      {"   ", std::nullopt, "only spaces"},
      {"", std::nullopt, "empty"},
      {"\t\n\r\n", std::nullopt, "tabs and line breaks"},
      {"\u00a0\u3000db 1\u2003", "db 1", "no-break and ideographic spaces, inner space kept"},
      {std::nullopt, std::nullopt, "absent stays absent"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_optional_text(c.input), c.expected) << c.why;
}

// There are three outcomes: a colour in upper case, success without a value for empty or absent
// input, and a validation error for anything malformed.
TEST(TextTest, NormalizeColor) {
  EXPECT_EQ(normalize_color(" #0f0f0f ").value(), "#0F0F0F");
  EXPECT_EQ(normalize_color("#A1b2C3").value(), "#A1B2C3");
  EXPECT_EQ(normalize_color("").value(), std::nullopt);
  EXPECT_EQ(normalize_color(std::nullopt).value(), std::nullopt);
  // The last entry has seven characters like a valid colour, but its final letter is not a
  // hexadecimal digit and takes two bytes in UTF-8.
  for (const char* bad : {"0f0f0f", "#0f0", "#0f0f0f0f", "#0g0g0g", "#0f0f0\u00e9"}) {
    const auto result = normalize_color(std::string(bad));
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), AppError::validation("Color must be a six-digit hexadecimal value."));
  }
}

// In the second row a stable sort by lower-cased form gives A, a, b, B; keeping the first of each
// equal pair leaves A, b. The spelling that survives is thus the one that came first in the input.
TEST(TextTest, TagListsAreTrimmedSortedAndDeduplicated) {
  struct Case {
    Tags input;
    Tags expected;
    const char* why;
  };
  const Case cases[] = {
      {{"prod", " Prod ", "", "db"}, {"db", "prod"}, "blank dropped, ASCII case duplicates collapse to the first"},
      {{"b", "A", "a", "B"}, {"A", "b"}, "stable sort by lower-cased form"},
      {{"\u00c9t\u00e9", "\u00e9t\u00e9"}, {"\u00c9t\u00e9", "\u00e9t\u00e9"}, "non-ASCII case differences both stay"},
      {{}, {}, "empty list"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_tag_list(c.input), c.expected) << c.why;
}

// A dollar sign counts only when it opens a command substitution, so "$HOME" passes and
// "$(whoami)" does not. One matching pattern is enough to flag the whole list.
TEST(TextTest, ShellControlCharacters) {
  struct Case {
    Tags patterns;
    bool expected;
  };
  const Case cases[] = {
      {{"node_modules", "*.log"}, false},
      {{"a;b"}, true},
      {{"$(whoami)"}, true},
      {{"a|b"}, true},
      {{"a`b`"}, true},
      {{"a\nb"}, true},
      {{"logs\n"}, false},
      {{"a&b", "a>b", "<a", "$HOME"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_shell_control_chars(c.patterns), c.expected) << testing::PrintToString(c.patterns);
}

// Both arguments are folded, so the capitals may be in the text or in the prefix.
TEST(TextTest, PrefixesIgnoringAsciiCase) {
  const struct {
    const char* text;
    const char* prefix;
    bool expected;
  } cases[] = {
      {"Location: /next", "location:", true},   {"HTTPS://host", "https://", true},
      {"https://host", "HTTPS://", true},       {"http:", "https://", false},  // shorter than the prefix
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false},  // only A-Z fold
      {"anything", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(starts_with_ascii_ignoring_case(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
  }
}

// Runs of separators and those at either end produce no empty pieces. Order and duplicates are
// kept, unlike in normalize_tag_list.
TEST(TextTest, SplitAtWhiteSpace) {
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"ssh  keys", {"ssh", "keys"}},
      {"a\u00a0b\u2003c\u3000d", {"a", "b", "c", "d"}},  // no-break, em and ideographic spaces
      {"  ssh ssh ", {"ssh", "ssh"}},
      {"caf\u00e9\xff x", {"caf\u00e9\xff", "x"}},  // invalid bytes stay in their piece
  };
  for (const auto& c : cases) EXPECT_EQ(split_at_white_space(c.text), c.pieces) << c.text;
}

// The number of replacements depends on where decoding breaks off. E2 82 is a valid start that
// lacks its last byte, so it becomes one U+FFFD; after ED the byte A0 is not allowed, so ED, A0
// and 80 are each replaced.
TEST(TextTest, Utf8CodePoints) {
  const struct {
    std::string text;
    std::u32string points;
  } cases[] = {
      {"", U""},
      {"a\u00e9\u20ac\U0001F600", U"a\u00e9\u20ac\U0001F600"},
      {"a\xff" "b", U"a\uFFFDb"},
      {"\xe2\x82", U"\uFFFD"},      // a cut sequence is one replacement
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not a character
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_code_points(c.text), c.points) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace korvelt
