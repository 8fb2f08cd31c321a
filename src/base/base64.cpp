/*
 * Turns bytes into Base64 and back with tables built at compile time. Encoding maps three bytes to
 * four characters through a table of character pairs, and the unpadded form strips the padded
 * result. Decoding shifts six bits per character into an accumulator and refuses input the encoder
 * could not have produced.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace korvelt {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks a byte outside the alphabet, '=' included; 0 would not do, as it is the value of 'A'.
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kDecode = make_decode_table();

// The two characters of every 12-bit value.
constexpr std::array<std::array<char, 2>, 4096> make_pair_table() {
  std::array<std::array<char, 2>, 4096> table{};
  // The upper six bits pick the first character, the lower six the second.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return table;
}

constexpr auto kPairs = make_pair_table();

}  // namespace

// Terminal output is encoded a whole chunk at a time (up to 256 KiB per event), so the
// encoder writes into a string sized once, two output characters per table lookup.
std::string base64_encode(std::string_view bytes) {
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const whole_end = in + bytes.size() / 3 * 3;
  char* at = out.data();
  for (; in != whole_end; in += 3) {
    const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    const char* high = kPairs[n >> 12].data();
    const char* low = kPairs[n & 0xFFF].data();
    at[0] = high[0];
    at[1] = high[1];
    at[2] = low[0];
    at[3] = low[1];
    at += 4;
  }
  const std::size_t rest = bytes.size() % 3;
  if (rest != 0) {
    // The single byte 'M' (0x4D) gives n = 0x4D0000, whose top sextets 19 and 16 make "TQ==".
    const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    at[0] = kAlphabet[n >> 18];
    at[1] = kAlphabet[(n >> 12) & 63];
    at[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    at[3] = '=';
  }
  return out;
}

std::string base64_encode_unpadded(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int pending = 0;
  // An '=' ahead of the counted padding goes through the table and is refused there.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const std::int8_t value = kDecode[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::nullopt;
    // Older bits fall off the top of the 32-bit value without harm, since at most 12 are still
    // unread here.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
  }
  // Canonical form: the bits left in the last symbol must be zero.
  if (pending > 0 && (bits & ((1u << pending) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace korvelt
