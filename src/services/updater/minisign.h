#pragma once
// Reading and checking minisign public keys and signatures (Ed25519 through OpenSSL).
// Both arrive as the base64 text of the whole minisign file, as the build settings and
// the release manifest carry them. Pure functions; safe from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt::updater {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  // "ED": the signature covers the BLAKE2b-512 digest of the message, not the message.
  bool prehashed = false;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  // The text after "trusted comment: "; covered by the global signature.
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// SETUP when the text is not an Ed25519 minisign public-key file: the key is a build setting.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);

// CONFLICT when the text is not a minisign signature file: it comes from the update server.
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// Whether the signature was made by this key at all (compares key ids only).
Result<void> check_minisign_key_id(const MinisignPublicKey& key, const MinisignSignature& signature);

// Key id, the signature over the message and the global signature over the trusted comment.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> message);

// Upper-case hex of the key id as minisign prints it (little-endian number).
std::string format_key_id(const MinisignKeyId& key_id);

}  // namespace korvelt::updater
