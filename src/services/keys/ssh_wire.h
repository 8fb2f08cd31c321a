#pragma once
// The SSH wire encoding used inside key files and public-key blobs: big-endian 32-bit
// numbers, length-prefixed strings and multiple-precision integers (mpint). Pure functions
// and small value types; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvelt::ssh_wire {

// Reads fields from the front of a byte string; any read past the end fails.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  std::optional<std::uint32_t> u32();
  std::optional<std::uint8_t> byte();
  std::optional<std::string_view> string();
  // An mpint that is positive and minimally encoded; the bytes as on the wire.
  std::optional<std::string_view> positive_mpint();
  std::optional<std::string_view> raw(std::size_t count);

  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

void put_u32(std::string& out, std::uint32_t value);
void put_byte(std::string& out, std::uint8_t value);
void put_string(std::string& out, std::string_view bytes);


}  // namespace korvelt::ssh_wire
