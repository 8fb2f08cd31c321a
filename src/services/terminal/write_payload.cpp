/*
 * Passes plain text through unchanged and decodes prefixed input by collecting six bits per symbol
 * and emitting a byte whenever eight are ready.
 */
#include "services/terminal/write_payload.h"

#include <cstdint>

namespace korvelt {

namespace {

constexpr std::string_view kPrefix = "base64:";

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string decode_write_payload(std::string_view data) {
  if (!data.starts_with(kPrefix)) return std::string(data);
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char c : data.substr(kPrefix.size())) {
    const int value = symbol_value(static_cast<unsigned char>(c));
    // Padding is skipped here too. "TQ==" gives 19 and 16, so 12 bits: the top eight are 77, "M",
    // and the four left over are dropped.
    if (value < 0) continue;
    bits = ((bits << 6) | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
  }
  return out;
}

}  // namespace korvelt
