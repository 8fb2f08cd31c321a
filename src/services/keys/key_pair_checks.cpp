/*
 * Checks that the public and private halves of a parsed key pair belong together. The dispatcher
 * at the end picks a check by key kind, and each check reads fixed field positions, so the pair
 * must already hold the fields of its kind. An empty result means no objection, which is also the
 * answer for kinds without a check here; otherwise the text names the failure. OpenSSL objects sit
 * in owning pointers, so every early return frees them.
 */
#include "services/keys/key_pair_checks.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "services/keys/openssl_reason.h"

namespace korvelt {

namespace {

// Clears the number's memory before freeing it, because private scalars and RSA primes pass
// through here.
struct BnFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Bignum = std::unique_ptr<BIGNUM, BnFree>;

// Reads the bytes as an unsigned big-endian number, so leading zero bytes do not change the value
// and empty input gives zero. Null means the allocation failed.
Bignum bignum(const std::string& bytes) {
  return Bignum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

// The 64 secret bytes are the 32-byte seed followed by a copy of the public key. Both that copy
// and the key derived from the seed must equal the public field.
std::optional<std::string> check_ed25519(const OpensshKeyPair& pair) {
  const std::string& public_key = pair.fields[0].bytes;
  const std::string& secret = pair.fields[1].bytes;
  if (public_key.size() != 32 || secret.size() != 64) return "length invalid";
  std::string seed = secret.substr(0, 32);
  const auto derived = ed25519_public_key(seed);
  // Wiped before the result is examined, so no return path leaves this copy of the seed behind.
  OPENSSL_cleanse(seed.data(), seed.size());
  if (!derived) return "cryptographic error";
  if (*derived != public_key || secret.compare(32, 32, public_key) != 0) return "public key is incorrect";
  return std::nullopt;
}

std::optional<std::string> check_rsa(const OpensshKeyPair& pair) {
  const Bignum n = bignum(pair.fields[0].bytes);
  const Bignum p = bignum(pair.fields[4].bytes);
  const Bignum q = bignum(pair.fields[5].bytes);
  const Bignum product(BN_new());
  const std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!n || !p || !q || !product || !ctx || BN_mul(product.get(), p.get(), q.get(), ctx.get()) != 1) {
    return "cryptographic error";
  }
  // Without the zero test, a zero modulus with a zero factor would pass as 0 = 0. Factors 3 and 5
  // pass only with modulus 15.
  if (BN_is_zero(n.get()) || BN_cmp(product.get(), n.get()) != 0) return "cryptographic error";
  return std::nullopt;
}

struct Curve {
  int nid;
  const char* name;
};

Curve curve_of(SshKeyKind kind) {
  switch (kind) {
    case SshKeyKind::kEcdsaP256: return {NID_X9_62_prime256v1, "nistp256"};
    case SshKeyKind::kEcdsaP384: return {NID_secp384r1, "nistp384"};
    default: return {NID_secp521r1, "nistp521"};
  }
}

std::optional<std::string> check_ecdsa(const OpensshKeyPair& pair) {
  const Curve curve = curve_of(pair.kind);
  if (pair.fields[0].bytes != curve.name) return "format encoding error";
  const std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(curve.nid));
  const std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!group || !ctx) return "cryptographic error";
  const std::string& encoded = pair.fields[1].bytes;
  const std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(group.get()));
  if (!point || EC_POINT_oct2point(group.get(), point.get(), reinterpret_cast<const unsigned char*>(encoded.data()),
                                   encoded.size(), ctx.get()) != 1) {
    return "ECDSA encoding error: " + take_openssl_reason("invalid point");
  }
  const Bignum scalar = bignum(pair.fields[2].bytes);
  // A valid scalar lies between 1 and the group order minus 1.
  if (!scalar || BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    return "cryptographic error";
  }
  const std::unique_ptr<EC_POINT, PointFree> derived(EC_POINT_new(group.get()));
  // The scalar multiplies the group's generator, which yields the public point to compare.
  if (!derived || EC_POINT_mul(group.get(), derived.get(), scalar.get(), nullptr, nullptr, ctx.get()) != 1) {
    return "cryptographic error";
  }
  if (EC_POINT_cmp(group.get(), derived.get(), point.get(), ctx.get()) != 0) return "public key is incorrect";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ed25519_public_key(const std::string& seed) {
  const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()), seed.size()));
  if (!key) return std::nullopt;
  std::string public_key(32, '\0');
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  std::size_t length = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(public_key.data()), &length) != 1 ||
      length != 32) {
    return std::nullopt;
  }
  return public_key;
}

std::optional<std::string> check_key_pair(const OpensshKeyPair& pair) {
  switch (pair.kind) {
    case SshKeyKind::kEd25519: return check_ed25519(pair);
    case SshKeyKind::kRsa: return check_rsa(pair);
    case SshKeyKind::kEcdsaP256:
    case SshKeyKind::kEcdsaP384:
    case SshKeyKind::kEcdsaP521: return check_ecdsa(pair);
    default: return std::nullopt;
  }
}

}  // namespace korvelt
