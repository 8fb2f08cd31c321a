#pragma once
// Our reader and writer of the OpenSSH private-key file ("openssh-key-v1" in its PEM-style
// armour, base64 in 70-column lines). The reader refuses other formats with a short
// description of what did not read; the writer always writes an unencrypted container
// with LF line ends. Pure functions; any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

enum class SshKeyKind {
  kEd25519,
  kRsa,
  kEcdsaP256,
  kEcdsaP384,
  kEcdsaP521,
  kDsa,
  kSkEcdsaP256,
  kSkEd25519,
  kOther,  // a well-formed extension name ("name@domain") this reader has no layout for
};

// One field of a private key section as it lies on the wire: a string or mpint (kept
// with its length prefix removed), or a single byte.
struct SshKeyField {
  bool single_byte = false;
  std::string bytes;
};

// The one key of an unencrypted container.
struct OpensshKeyPair {
  SshKeyKind kind = SshKeyKind::kEd25519;
  std::string algorithm;  // its wire name, e.g. "ssh-ed25519"
  std::vector<SshKeyField> fields;  // empty for kOther
  std::string comment;
  std::uint32_t check = 0;
};

// The outer container; `pair` is filled only when the cipher is "none".
struct OpensshContainer {
  std::string cipher;
  std::string kdf;
  std::string public_blob;
  OpensshKeyPair pair;
};

// Decodes the armour, the container and (when not encrypted) its key, checking the key's
// halves against each other. The error is the decoder's description.
std::expected<OpensshContainer, std::string> decode_openssh_private_key(std::string_view text);

// The public key in SSH wire encoding; empty for kOther.
std::string ssh_public_key_blob(const OpensshKeyPair& pair);

// The whole private-key file text, unencrypted, every line ended by LF.
std::string encode_openssh_private_key(const OpensshKeyPair& pair);

// The wire form of an Ed25519 pair built from its 32-byte seed and public key.
OpensshKeyPair ed25519_key_pair(std::string_view seed, std::string_view public_key, std::uint32_t check);

}  // namespace korvelt
