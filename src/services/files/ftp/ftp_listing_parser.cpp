/*
 * Recognises one LIST line by its shape and extracts name, kind and size, or answers nothing when
 * the shape does not fit. The line is split into its leading columns, and those are checked until
 * the end of the last fixed column is known. The name is then cut from the raw line at that
 * offset, since splitting it would lose its inner blanks. Both forms share the helpers for numbers
 * and blanks.
 */
#include "services/files/ftp/ftp_listing_parser.h"

#include <array>
#include <charconv>
#include <vector>

namespace korvelt {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text is a view into the line, so a token must not outlive it.
struct Token {
  std::string_view text;
  std::size_t end;  // offset just past the token in the line
};

// The first `count` blank-separated tokens; fewer when the line ends first.
std::vector<Token> tokens(std::string_view line, std::size_t count) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (out.size() < count) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

// The rest of the line after one run of blanks following `offset`.
std::string_view rest_after(std::string_view line, std::size_t offset) {
  while (offset < line.size() && is_blank(line[offset])) ++offset;
  return line.substr(offset);
}

// The whole text must be a number that fits: "12a", "-1", an empty text and an overflowing value
// give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool is_month(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 3) return false;
  std::string lower;
  // Plain ASCII lowering, so the result does not depend on the locale.
  for (char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  for (auto month : kMonths) {
    if (lower == month) return true;
  }
  return false;
}

bool is_time_or_year(std::string_view text) {
  // A bare number has to be a four-digit year: "2024" passes and "12" does not, while "12:00"
  // passes through the colon test below.
  if (number(text)) return text.size() == 4;
  const auto colon = text.find(':');
  return colon != std::string_view::npos && number(text.substr(0, colon)) && number(text.substr(colon + 1));
}

bool all_digits_or(std::string_view text, char separator) {
  for (char c : text) {
    if ((c < '0' || c > '9') && c != separator) return false;
  }
  return !text.empty();
}

}  // namespace

std::optional<ListedItem> parse_unix_list_line(std::string_view line) {
  // The mode takes ten characters, so this keeps indexes 0 to 9 in range for the checks below.
  if (line.size() < 10) return std::nullopt;
  const char type = line[0];
  if (std::string_view("-dlbcps").find(type) == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 1; i < 10; ++i) {
    if (std::string_view("rwxsStTl-").find(line[i]) == std::string_view::npos) return std::nullopt;
  }
  // mode, links, owner, [group,] size, month, day, time-or-year, then the name.
  const auto parts = tokens(line, 9);
  // The month's position shows which columns are present. In "drwxr-xr-x 2 u g 4096 Jan 1 12:00
  // name" it is token 5, with the size at 4; without the group it is token 4. The bound keeps the
  // day and the time within the tokens found.
  for (std::size_t month = 3; month + 2 < parts.size() && month <= 5; ++month) {
    // The number before the month is the size. A group called "may" after an owner "u" fails this
    // test, and the scan moves on.
    if (!is_month(parts[month].text) || !number(parts[month - 1].text)) continue;
    if (!number(parts[month + 1].text) || !is_time_or_year(parts[month + 2].text)) continue;
    std::string_view name = rest_after(line, parts[month + 2].end);
    if (name.empty()) return std::nullopt;
    ListedItem item;
    if (type == 'd') {
      item.kind = ListedItem::Kind::kDirectory;
    } else if (type == 'l') {
      item.kind = ListedItem::Kind::kSymlink;
      const auto arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    } else {
      // Already known to be a number from the test above, so a file in this form has a size.
      item.size = number(parts[month - 1].text);
    }
    item.name = std::string(name);
    return item;
  }
  return std::nullopt;
}

std::optional<ListedItem> parse_msdos_list_line(std::string_view line) {
  const auto parts = tokens(line, 3);
  if (parts.size() < 3) return std::nullopt;
  const std::string_view date = parts[0].text;
  std::string_view time = parts[1].text;
  // The length test comes first so that indexes 2 and 5 exist; "01-02-24" and "01-02-2024" both
  // pass.
  if (date.size() < 8 || !all_digits_or(date, '-') || date[2] != '-' || date[5] != '-') return std::nullopt;
  if (time.ends_with("AM") || time.ends_with("PM") || time.ends_with("am") || time.ends_with("pm")) {
    // Without the suffix, "03:04PM" and "15:04" go through the same test.
    time.remove_suffix(2);
  }
  if (!all_digits_or(time, ':') || time.find(':') == std::string_view::npos) return std::nullopt;
  const std::string_view name = rest_after(line, parts[2].end);
  if (name.empty()) return std::nullopt;
  ListedItem item;
  item.name = std::string(name);
  if (parts[2].text == "<DIR>") {
    item.kind = ListedItem::Kind::kDirectory;
  } else {
    const auto size = number(parts[2].text);
    // A third column that is neither <DIR> nor a number means the line is not of this form.
    if (!size) return std::nullopt;
    item.size = size;
  }
  return item;
}

std::optional<ListedItem> parse_list_line(std::string_view line) {
  // A line that begins with a digit, as "01-02-24" does, fails the Unix form at its first
  // character.
  if (auto item = parse_unix_list_line(line)) return item;
  return parse_msdos_list_line(line);
}

}  // namespace korvelt
