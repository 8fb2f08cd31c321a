#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding) for terminal output,
// key blobs and fingerprints. Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

std::string base64_encode(std::string_view bytes);
// The same without "=" padding (fingerprints).
std::string base64_encode_unpadded(std::string_view bytes);
// Canonical padded Base64 only: every other text (wrong length, stray characters, bits
// left over in the last symbol) gives nothing.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace korvelt
