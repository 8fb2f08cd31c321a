#pragma once
// Checks that the private and public halves of a decoded key belong together, with
// OpenSSL: the Ed25519 public key follows from its seed, RSA's modulus is the product of
// its primes, the ECDSA point lies on its curve and is the scalar's multiple of the base
// point. Pure functions; any thread.

#include <optional>
#include <string>

#include "services/keys/openssh_private_key.h"

namespace korvelt {

// The decoder's description of what does not hold, or nothing when the pair is sound.
// Kinds without a check here (DSA, security keys) pass.
std::optional<std::string> check_key_pair(const OpensshKeyPair& pair);

// The Ed25519 public key of a 32-byte seed, or nothing when OpenSSL refuses the seed.
std::optional<std::string> ed25519_public_key(const std::string& seed);

}  // namespace korvelt
