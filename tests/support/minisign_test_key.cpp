/*
 * Generates an Ed25519 key with OpenSSL and builds minisign texts from it. Signing fills a struct
 * of raw parts, with the global signature computed over the signature and comment as they stand
 * then. The file text is encoded from whatever the parts hold when it is asked for, so a field
 * changed in between leaves the others, and the signatures over it, as they were.
 */
#include "tests/support/minisign_test_key.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace korvelt::testing_support {

namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string blake2b512(std::string_view message) {
  std::string digest(64, '\0');
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
             EVP_blake2b512(), nullptr);
  digest.resize(length);
  return digest;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, plus a closing NUL. Ten
  // bytes need 12 / 3 * 4 + 1 = 17; the returned count is 16, so the resize drops the NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes_of(bytes),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string MinisignSignatureParts::file() const {
  return "untrusted comment: signature from minisign secret key\n" +
         base64_encode(algorithm + key_id + signature) + "\ntrusted comment: " + trusted_comment + "\n" +
         base64_encode(global_signature) + "\n";
}

MinisignTestKey::MinisignTestKey() {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    throw std::runtime_error("Ed25519 key generation failed");
  }
  // Copies of this object share the one EVP_PKEY, which is freed with the last of them.
  key_.reset(raw, EVP_PKEY_free);
  key_id_.resize(8);
  RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8);
}

std::string MinisignTestKey::public_key_file() const {
  std::string public_key(32, '\0');
  std::size_t length = public_key.size();
  EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(public_key.data()), &length);
  // The encoded block is 2 + 8 + 32 = 42 bytes, which gives 56 characters. Its algorithm mark
  // stays "Ed" even when signatures are prehashed.
  return "untrusted comment: minisign public key: test\n" + base64_encode("Ed" + key_id_ + public_key) + "\n";
}

std::string MinisignTestKey::ed25519(std::string_view bytes) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // Ed25519 takes no separate digest, hence the null digest type, and OpenSSL signs with it only
  // in one call over the whole message.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes_of(bytes),
                     bytes.size()) != 1) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return signature;
}

MinisignSignatureParts MinisignTestKey::sign(std::string_view message, bool prehashed,
                                             std::string trusted_comment) const {
  MinisignSignatureParts parts;
  parts.algorithm = prehashed ? "ED" : "Ed";
  parts.key_id = key_id_;
  parts.signature = ed25519(prehashed ? blake2b512(message) : std::string(message));
  parts.trusted_comment = std::move(trusted_comment);
  // Covers the 64 raw signature bytes followed by the comment without its "trusted comment: "
  // label, so both parts must be set before this step.
  parts.global_signature = ed25519(parts.signature + parts.trusted_comment);
  return parts;
}

}  // namespace korvelt::testing_support
