/*
 * Writes and reads the manifest text that stands in for a long secret, decides which values need
 * it, and names the chunk entries. chunk_manifest_text and parse_chunk_manifest must agree on the
 * format.
 */
#include "services/keyring/chunk_manifest.h"

#include <limits>

#include "base/utf8.h"

namespace korvelt {

namespace {

// The line at the start of `text`: up to the first LF (a CR just before it dropped), or
// all of it. `rest` receives what follows the LF, or nothing.
std::string_view take_line(std::string_view text, std::optional<std::string_view>& rest) {
  // For "3\n7200\n" the line is "3" and rest is "7200\n". Without an LF a trailing CR stays, so
  // "3\r" then fails as a number.
  const auto feed = text.find('\n');
  if (feed == std::string_view::npos) {
    rest.reset();
    return text;
  }
  rest = text.substr(feed + 1);
  std::string_view line = text.substr(0, feed);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. For 1844674407370955161 a next digit of 5
    // just fits the maximum, and a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<ChunkManifest> parse_chunk_manifest(std::string_view bytes) {
  if (!bytes.starts_with(kChunkManifestHeader)) return std::nullopt;
  const std::string_view body = bytes.substr(kChunkManifestHeader.size());
  if (body.empty() || !is_valid_utf8(body)) return std::nullopt;
  std::optional<std::string_view> rest;
  const auto count = parse_unsigned(take_line(body, rest));
  if (!count || *count == 0) return std::nullopt;
  ChunkManifest manifest{*count, std::nullopt};
  if (rest) {
    std::optional<std::string_view> ignored;
    // An unreadable total leaves the field empty but does not reject the manifest, since the count
    // has already been read.
    manifest.total = parse_unsigned(take_line(*rest, ignored));
  }
  return manifest;
}

std::string chunk_manifest_text(std::size_t count, std::size_t total) {
  std::string text(kChunkManifestHeader);
  text += std::to_string(count);
  text += '\n';
  text += std::to_string(total);
  text += '\n';
  return text;
}

// 2400 bytes still fit in one entry and 2401 do not. A short value that starts with the header is
// chunked as well.
bool needs_chunked_form(std::string_view value) {
  return value.size() > kChunkBytes || value.starts_with(kChunkManifestHeader);
}

std::string chunk_account(std::string_view account, std::size_t index) {
  std::string name(account);
  name += "#c";
  name += std::to_string(index);
  return name;
}

}  // namespace korvelt
