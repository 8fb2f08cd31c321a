#pragma once
// SSH key pairs as the key commands receive them: a newly generated Ed25519 pair, or the
// halves of an imported unencrypted OpenSSH private key, with the public-key line and the
// "SHA256:" fingerprint that OpenSSH prints. Pure functions; any thread.

#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/inventory_records.h"

namespace korvelt {

struct KeyMaterial {
  std::string private_key;  // the OpenSSH private-key file text, LF line ends
  std::string public_key;   // "ssh-ed25519 AAAA... comment", no line end
  std::string fingerprint;  // "SHA256:" and 43 base64 characters
  KeyAlgorithm algorithm = KeyAlgorithm::kEd25519;
};

// A new Ed25519 pair from the system's random source, without comment.
Result<KeyMaterial> generate_ed25519_key();

// The halves of a received private key; the private text returned is re-encoded.
Result<KeyMaterial> import_private_key(std::string_view private_key_text);

// "SHA256:" and the unpadded base64 of the SHA-256 of a public key's wire encoding.
std::string ssh_fingerprint(std::string_view public_blob);

}  // namespace korvelt
