#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding) for terminal output,
// key blobs and fingerprints. Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvelt {

std::string base64_encode(std::string_view bytes);
// The same without "=" padding (fingerprints).
std::string base64_encode_unpadded(std::string_view bytes);
// Canonical padded Base64 only: every other text (wrong length, stray characters, bits
// left over in the last symbol) gives nothing.
std::optional<std::string> base64_decode_strict(std::string_view text);

// Text known to be padded standard Base64, so a JSON writer can take it as it is: none of its
// characters needs escaping. Only the encoder makes one.
class Base64Text {
 public:
  Base64Text() = default;
  static Base64Text encode(std::string_view bytes) { return Base64Text(base64_encode(bytes)); }
  const std::string& text() const { return text_; }

 private:
  explicit Base64Text(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace korvelt
