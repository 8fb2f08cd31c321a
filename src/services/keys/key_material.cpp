/*
 * Turns SSH key pairs into KeyMaterial, from fresh random bytes or from the text of an OpenSSH
 * private key. Both ways end in material_of, which derives the private text, the public line and
 * the fingerprint from one pair. The pair's secret fields are wiped after that encoding, so the
 * order of these steps matters. OpenSSL supplies the random bytes, the hash and the wiping.
 */
#include "services/keys/key_material.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>

#include "base/base64.h"
#include "services/keys/key_pair_checks.h"
#include "services/keys/openssh_private_key.h"
#include "services/keys/openssl_reason.h"
#include "services/keys/ssh_wire.h"

namespace korvelt {

namespace {

std::string public_key_line(const OpensshKeyPair& pair, std::string_view blob) {
  std::string line = pair.algorithm + " " + base64_encode(blob);
  if (!pair.comment.empty()) line += " " + pair.comment;
  return line;
}

// The name by which an algorithm without support is refused.
std::string refused_algorithm_name(const OpensshKeyPair& pair) {
  switch (pair.kind) {
    case SshKeyKind::kDsa: return "Dsa";
    case SshKeyKind::kSkEcdsaP256: return "SkEcdsaSha2NistP256";
    case SshKeyKind::kSkEd25519: return "SkEd25519";
    default: return "Other(" + pair.algorithm + ")";
  }
}

// The three NIST curves share one KeyAlgorithm; a kind without a case here gives nothing, which
// makes the import refuse the key.
std::optional<KeyAlgorithm> supported_algorithm(SshKeyKind kind) {
  switch (kind) {
    case SshKeyKind::kEd25519: return KeyAlgorithm::kEd25519;
    case SshKeyKind::kRsa: return KeyAlgorithm::kRsa;
    case SshKeyKind::kEcdsaP256:
    case SshKeyKind::kEcdsaP384:
    case SshKeyKind::kEcdsaP521: return KeyAlgorithm::kEcdsa;
    default: return std::nullopt;
  }
}

KeyMaterial material_of(const OpensshKeyPair& pair, KeyAlgorithm algorithm) {
  const std::string blob = ssh_public_key_blob(pair);
  return KeyMaterial{encode_openssh_private_key(pair), public_key_line(pair, blob), ssh_fingerprint(blob), algorithm};
}

// Overwrites the bytes but keeps the length, so the string is zeros afterwards, not empty.
void wipe(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace

std::string ssh_fingerprint(std::string_view public_blob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(public_blob.data(), public_blob.size(), digest, &length, EVP_sha256(), nullptr);
  // A SHA-256 digest is 32 bytes or 256 bits; at 6 bits a character that makes 43 characters
  // without padding.
  return "SHA256:" + base64_encode_unpadded({reinterpret_cast<const char*>(digest), length});
}

Result<KeyMaterial> generate_ed25519_key() {
  std::string seed(32, '\0');
  unsigned char check_bytes[4];
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), 32) != 1 || RAND_bytes(check_bytes, 4) != 1) {
    return fail(AppError::keychain("Could not generate key: " + take_openssl_reason("the random source failed")));
  }
  const auto public_key = ed25519_public_key(seed);
  if (!public_key) {
    wipe(seed);
    return fail(AppError::keychain("Could not generate key: " + take_openssl_reason("the random source failed")));
  }
  // First byte highest: 01 02 03 04 becomes 0x01020304. Widening to 32 unsigned bits first keeps a
  // byte of 0x80 or more from shifting into an int's sign bit.
  const std::uint32_t check = (std::uint32_t{check_bytes[0]} << 24) | (std::uint32_t{check_bytes[1]} << 16) |
                              (std::uint32_t{check_bytes[2]} << 8) | std::uint32_t{check_bytes[3]};
  OpensshKeyPair pair = ed25519_key_pair(seed, *public_key, check);
  wipe(seed);
  KeyMaterial material = material_of(pair, KeyAlgorithm::kEd25519);
  wipe(pair.fields[1].bytes);
  return material;
}

Result<KeyMaterial> import_private_key(std::string_view private_key_text) {
  auto container = decode_openssh_private_key(private_key_text);
  if (!container) return fail(AppError::validation("This private key is not supported: " + container.error()));
  if (container->cipher != "none") {
    return fail(AppError::validation("Encrypted private keys are not supported yet. Use a plaintext key this phase."));
  }
  OpensshKeyPair& pair = container->pair;
  const auto algorithm = supported_algorithm(pair.kind);
  std::optional<KeyMaterial> material;
  if (algorithm) material = material_of(pair, *algorithm);
  // Wiping comes before the refusal, so the fields of an unsupported key are overwritten too. The
  // error text needs only the kind and algorithm name, which stay intact.
  for (auto& field : pair.fields) wipe(field.bytes);
  if (!material) return fail(AppError::validation("Unsupported key algorithm: " + refused_algorithm_name(pair)));
  return std::move(*material);
}

}  // namespace korvelt
