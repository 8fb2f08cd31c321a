/*
 * Splits bytes into well-formed UTF-8 sequences and malformed fragments, and finds character
 * boundaries. The validity check, the replacing copy and the code point decoder share one loop
 * shape: classify the front, use it, drop its length. That length is at least 1, so the loops end.
 * The two boundary helpers skip this classification and look only at continuation bytes.
 */
#include "base/utf8.h"

namespace korvelt {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Reads text[0] unchecked, so callers must rule out empty text. E2 82 AC gives {3, true}; E2 82 41
// gives {2, false}, leaving the 41 to be read afresh.
Utf8Sequence utf8_sequence_at(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte has narrowed bounds: after E0 and F0 they shut out overlong forms,
    // after ED surrogates, after F4 values above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {i, false};
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return {i, false};
  }
  return {length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes);
    if (!sequence.valid) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes);
    if (sequence.valid) {
      out.append(bytes.substr(0, sequence.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(sequence.length);
  }
  return out;
}

std::u32string utf8_code_points(std::string_view bytes) {
  // Indexed by sequence length, giving the payload bits of the lead byte; entry 0 is just a
  // filler. E2 82 AC: 0x2, then 0x82, then 0x20AC.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::u32string out;
  while (!bytes.empty()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes);
    char32_t c = 0xFFFD;
    if (sequence.valid) {
      c = static_cast<unsigned char>(bytes[0]) & kLeadBits[sequence.length];
      for (std::size_t i = 1; i < sequence.length; ++i) c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    out.push_back(c);
    bytes.remove_prefix(sequence.length);
  }
  return out;
}

std::size_t utf8_floor_boundary(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text.size();
  // text[at] is the first byte left out, so the cut is good once that byte starts a character. In
  // "a€" (4 bytes) a limit of 3 steps back to 1.
  std::size_t at = max_bytes;
  while (at > 0 && is_continuation(static_cast<unsigned char>(text[at]))) --at;
  return at;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    // The first byte is taken unconditionally, so stray continuation bytes still make progress.
    // Two characters of "a€b" give 4 bytes.
    ++at;
    while (at < text.size() && is_continuation(static_cast<unsigned char>(text[at]))) ++at;
  }
  return at;
}

}  // namespace korvelt
