/*
 * Trims, splits, lower-cases and compares UTF-8 text, and builds the colour, tag and shell checks
 * on those steps. Trimming and splitting walk the bytes through the same ICU decoder, so both
 * agree on what white space is. Trimming an optional text turns blank into absent, and the colour
 * and tag rules start from that. Case work comes in two kinds: ICU for the full Unicode mapping,
 * byte arithmetic where only A-Z may change.
 */
#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>

namespace korvelt {

namespace {

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

// Decodes one code point at `i`; invalid bytes count as non-space so they are kept.
UChar32 code_point_at(std::string_view text, std::int32_t& i) {
  UChar32 c = 0;
  // U8_NEXT moves `i` past at least one byte even on malformed input, setting `c` negative there,
  // so the callers' loops always end.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i,
          static_cast<std::int32_t>(text.size()), c);
  return c;
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The ranges are spelled out because std::tolower depends on the C locale; bytes of multi-byte
    // characters must match exactly.
    auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// One forward pass: `begin` is fixed at the first content, `end` moves behind each later one. For
// " a b " that gives 1 and 4, hence "a b".
std::string trim_text(std::string_view text) {
  std::int32_t begin = 0;
  std::int32_t cursor = 0;
  std::int32_t end = 0;
  bool seen_content = false;
  const auto size = static_cast<std::int32_t>(text.size());
  while (cursor < size) {
    const std::int32_t start = cursor;
    const UChar32 c = code_point_at(text, cursor);
    // The sign test comes first, since a negative value marks malformed bytes, which count as
    // content.
    if (c >= 0 && is_white_space(c)) continue;
    if (!seen_content) begin = start;
    seen_content = true;
    end = cursor;
  }
  if (!seen_content) return {};
  return std::string(text.substr(static_cast<std::size_t>(begin),
                                 static_cast<std::size_t>(end - begin)));
}

std::vector<std::string> split_at_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  std::int32_t cursor = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (cursor < size) {
    const std::int32_t start = cursor;
    const UChar32 c = code_point_at(text, cursor);
    if (c >= 0 && is_white_space(c)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next piece is
      // collected.
      piece.clear();
      continue;
    }
    piece.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(cursor - start)));
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::optional<std::string> trim_optional_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim_text(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Result<std::optional<std::string>> normalize_color(std::optional<std::string> color) {
  auto trimmed = trim_optional_text(std::move(color));
  if (!trimmed) return std::optional<std::string>{};
  const std::string& text = *trimmed;
  // The length test must come first: it guards text[0] and the begin() + 1 below. " #a1b2c3 "
  // passes after trimming and becomes "#A1B2C3"; "#abc" fails.
  const bool well_formed =
      text.size() == 7 && text[0] == '#' &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  if (!well_formed) {
    return fail(AppError::validation("Color must be a six-digit hexadecimal value."));
  }
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return std::optional<std::string>(std::move(upper));
}

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString value = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result the same whatever the user's language, such as Turkish with
  // its own lower case for I.
  value.toLower(icu::Locale::getRoot());
  std::string out;
  value.toUTF8String(out);
  return out;
}

std::vector<std::string> normalize_tag_list(std::vector<std::string> tags) {
  struct Keyed {
    std::string lower;
    std::string tag;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(tags.size());
  for (auto& tag : tags) {
    if (auto trimmed = trim_optional_text(std::move(tag))) {
      // Braced members are initialised left to right, so the key is computed before the tag is
      // moved away.
      keyed.push_back({unicode_lower(*trimmed), std::move(*trimmed)});
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.lower < b.lower; });
  std::vector<std::string> out;
  for (auto& item : keyed) {
    // Equal keys are not enough to drop a tag: "É" and "é" share a key but differ outside ASCII,
    // so both stay. {"Web", "db", "web"} gives {"db", "Web"}.
    if (!out.empty() && ascii_case_equal(out.back(), item.tag)) continue;
    out.push_back(std::move(item.tag));
  }
  return out;
}

bool has_shell_control_chars(const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    // Trimming first means a line break at either end is not reported: "ls\n" gives false, "a\nb"
    // true.
    const std::string trimmed = trim_text(text);
    if (trimmed.find_first_of("\n\r`;|") != std::string::npos) return true;
    if (trimmed.find("$(") != std::string::npos) return true;
  }
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view prefix) {
  // The length test keeps a text shorter than the prefix from being compared; an empty prefix
  // matches every text.
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == ascii_lower(prefix);
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

}  // namespace korvelt
