#pragma once
// Checks an SSH signature (the wire form: algorithm name, then the signature bytes) made
// by an SSH public key (the wire blob) over some data, with OpenSSL: Ed25519, ECDSA on
// P-256, P-384 and P-521, and RSA of at least 1024 bits with rsa-sha2-256 or
// rsa-sha2-512 (the SHA-1 "ssh-rsa" form is refused). Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

// False for every problem: an unknown or malformed key, a malformed signature, an
// algorithm that does not belong to the key, or a signature that does not verify.
bool verify_ssh_signature(std::string_view public_blob, std::string_view signature, std::string_view data);

// The wire blob of an OpenSSH public-key line ("type base64 [comment]"), or nothing when
// the text is not one or the blob names another type than the line.
std::optional<std::string> read_openssh_public_key(std::string_view line);

}  // namespace korvelt
