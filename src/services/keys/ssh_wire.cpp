#include "services/keys/ssh_wire.h"

#include <openssl/evp.h>

#include <array>

namespace korvelt::ssh_wire {

std::optional<std::uint32_t> Reader::u32() {
  auto bytes = raw(4);
  if (!bytes) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : *bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

std::optional<std::uint8_t> Reader::byte() {
  auto bytes = raw(1);
  if (!bytes) return std::nullopt;
  return static_cast<std::uint8_t>((*bytes)[0]);
}

std::optional<std::string_view> Reader::string() {
  const auto length = u32();
  if (!length) return std::nullopt;
  return raw(*length);
}

std::optional<std::string_view> Reader::positive_mpint() {
  auto bytes = string();
  if (!bytes || bytes->empty()) return bytes;
  const auto first = static_cast<std::uint8_t>((*bytes)[0]);
  if (first & 0x80) return std::nullopt;  // negative
  if (first == 0 && (bytes->size() == 1 || !(static_cast<std::uint8_t>((*bytes)[1]) & 0x80))) {
    return std::nullopt;  // a leading zero that is not needed
  }
  return bytes;
}

std::optional<std::string_view> Reader::raw(std::size_t count) {
  if (count > rest_.size()) return std::nullopt;
  const std::string_view taken = rest_.substr(0, count);
  rest_.remove_prefix(count);
  return taken;
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_byte(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

void put_string(std::string& out, std::string_view bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string base64_encode_unpadded(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

namespace {
constexpr std::array<std::int8_t, 256> kDecodeTable = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}();
}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[at + k];
      if (c == '=' && last && k >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      const std::int8_t digit = kDecodeTable[static_cast<std::uint8_t>(c)];
      if (digit < 0 || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(digit);
    }
    // Bits under the padding must be zero, so each text has one decoding.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

}  // namespace korvelt::ssh_wire
