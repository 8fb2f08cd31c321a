#pragma once
// Detached SSH signatures in the SSHSIG format that `ssh-keygen -Y sign` writes: the
// armoured block, the blob inside it, and the check of a message against a trusted
// public key within one namespace. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

struct SshSig {
  std::string public_key;  // wire blob of the signer's key
  std::string signature_namespace;
  std::string reserved;
  std::string hash_algorithm;  // "sha256" or "sha512"
  std::string signature;       // wire form: algorithm name and signature bytes
};

// The blob inside "-----BEGIN SSH SIGNATURE-----" ... "-----END SSH SIGNATURE-----"
// (base64 over any number of lines; only white space after the end line).
std::optional<std::string> read_sshsig_armor(std::string_view text);

// The fields of a version-1 blob; nothing for any other text or a trailing byte.
std::optional<SshSig> decode_sshsig(std::string_view blob);

// True when the signature was made by `trusted_key` (wire blob) in `signature_namespace`
// over `message`.
bool verify_sshsig(const SshSig& signature, std::string_view trusted_key, std::string_view signature_namespace,
                   std::string_view message);

}  // namespace korvelt
