/*
 * Every read goes through one bounds-checked step that cuts a view from the front of the remaining
 * input, so results stay valid only as long as the caller's buffer.
 */
#include "services/keys/ssh_wire.h"

namespace korvelt::ssh_wire {

std::optional<std::uint32_t> Reader::u32() {
  auto bytes = raw(4);
  if (!bytes) return std::nullopt;
  std::uint32_t value = 0;
  // Most significant byte first: 00 00 01 02 gives 258.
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
  // Empty bytes are the wire form of zero and pass.
  if (!bytes || bytes->empty()) return bytes;
  const auto first = static_cast<std::uint8_t>((*bytes)[0]);
  if (first & 0x80) return std::nullopt;  // negative
  if (first == 0 && (bytes->size() == 1 || !(static_cast<std::uint8_t>((*bytes)[1]) & 0x80))) {
    return std::nullopt;  // a leading zero that is not needed
  }
  return bytes;
}

// A failed read leaves the position unchanged, though string() has by then consumed the length.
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

// The length must fit 32 bits; the cast would cut off a larger one.
void put_string(std::string& out, std::string_view bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

}  // namespace korvelt::ssh_wire
