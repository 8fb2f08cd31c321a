/*
 * Checks a signature by walking two wire blobs in step: the public key and the wrapper that pairs
 * an algorithm name with the signature bytes. The key's own type, read first, picks a branch for
 * its family, and that branch receives the reader already moved past the type, so the order of
 * reads matters. Each branch takes the remaining key fields, refuses leftover bytes, builds an
 * OpenSSL key and ends in one shared digest check. Reading an OpenSSH key line is a separate entry
 * point whose result has the blob form the check takes.
 */
#include "services/keys/ssh_signature_check.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "base/base64.h"
#include "services/keys/ssh_wire.h"

namespace korvelt {

namespace {

// These stateless deleters tie each OpenSSL object to its own free function, so the many early
// returns below need no cleanup code.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct ParamBuildFree {
  void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bignum = std::unique_ptr<BIGNUM, BnFree>;

// Compared with BN_num_bits, which counts from the highest set bit: a 128-byte modulus whose top
// bit is clear has at most 1023 bits and is refused.
constexpr int kRsaMinimumBits = 1024;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Reads the bytes as an unsigned big-endian number, so the zero byte an mpint puts before a high
// bit vanishes: 00 80 becomes 128. Empty bytes give zero.
Bignum bignum(std::string_view bytes) {
  return Bignum(BN_bin2bn(bytes_of(bytes), static_cast<int>(bytes.size()), nullptr));
}

struct EcdsaCurve {
  std::string_view key_type;
  std::string_view curve_name;  // as the key blob names it
  const char* group;            // as OpenSSL names it
  const EVP_MD* (*digest)();
};

// The digest is fixed by the curve, so the key type alone decides it. P-521 goes with SHA-512: 521
// is the curve's size in bits, not a digest length.
constexpr EcdsaCurve kEcdsaCurves[] = {
    {"ecdsa-sha2-nistp256", "nistp256", "prime256v1", EVP_sha256},
    {"ecdsa-sha2-nistp384", "nistp384", "secp384r1", EVP_sha384},
    {"ecdsa-sha2-nistp521", "nistp521", "secp521r1", EVP_sha512},
};

const EcdsaCurve* ecdsa_curve(std::string_view key_type) {
  for (const auto& curve : kEcdsaCurves) {
    if (curve.key_type == key_type) return &curve;
  }
  return nullptr;
}

// Turns the pushed parameters into a public key, or null if a step fails. The builder stays the
// caller's, and the strings and numbers pushed into it must live until OSSL_PARAM_BLD_to_param has
// run, because it holds them by reference.
Pkey pkey_from_params(const char* key_kind, OSSL_PARAM_BLD* build) {
  const std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build));
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, key_kind, nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  return Pkey(key);
}

// The point goes in as its encoded octets, and a failed import comes back as null. The 0 after the
// group name makes OpenSSL measure that string itself.
Pkey ecdsa_key(const EcdsaCurve& curve, std::string_view point) {
  const std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
  if (!build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.group, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
    return nullptr;
  }
  return pkey_from_params("EC", build.get());
}

// Takes the exponent before the modulus, as the key blob stores them. Swapping the two would apply
// the size minimum to the exponent.
Pkey rsa_key(std::string_view exponent, std::string_view modulus) {
  const Bignum e = bignum(exponent);
  const Bignum n = bignum(modulus);
  const std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
  if (!e || !n || !build || BN_num_bits(n.get()) < kRsaMinimumBits ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    return nullptr;
  }
  return pkey_from_params("RSA", build.get());
}

// Accepts a null key, so callers may pass on a failed key build unchecked. A null digest is for
// Ed25519, which does its own hashing and needs this one-shot call.
bool digest_verify(EVP_PKEY* key, const EVP_MD* digest, std::string_view signature, std::string_view data) {
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key) != 1) return false;
  // OpenSSL answers 1 for a match, 0 for a mismatch and may answer with a negative number for an
  // error, so a plain truth test would accept errors.
  return EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(data), data.size()) == 1;
}

bool verify_ed25519(ssh_wire::Reader& key, std::string_view signature, std::string_view data) {
  const auto public_key = key.string();
  // An Ed25519 public key is exactly 32 bytes and its signature 64. Bytes after the key field make
  // the blob malformed.
  if (!public_key || public_key->size() != 32 || !key.empty() || signature.size() != 64) return false;
  const Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(*public_key), public_key->size()));
  return digest_verify(pkey.get(), nullptr, signature, data);
}

// The signature carries r and s as SSH mpints; OpenSSL wants them DER-encoded.
std::optional<std::string> ecdsa_der_signature(std::string_view signature) {
  ssh_wire::Reader reader(signature);
  const auto r = reader.positive_mpint();
  const auto s = reader.positive_mpint();
  if (!r || !s || !reader.empty()) return std::nullopt;
  const std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(ECDSA_SIG_new());
  Bignum r_number = bignum(*r);
  Bignum s_number = bignum(*s);
  // ECDSA_SIG_set0 takes both numbers only when it succeeds. On failure the two handles still own
  // and free them; on success they must let go, or each number would be freed twice.
  if (!sig || !r_number || !s_number || ECDSA_SIG_set0(sig.get(), r_number.get(), s_number.get()) != 1) {
    return std::nullopt;
  }
  r_number.release();  // owned by sig now
  s_number.release();
  unsigned char* der = nullptr;
  // With a null output pointer OpenSSL allocates the DER buffer itself, so it is copied into the
  // string and then released with OPENSSL_free.
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

// The curve is named twice in the blob, inside the key type and in a field of its own, and the two
// must agree: ecdsa-sha2-nistp256 followed by nistp384 is refused.
bool verify_ecdsa(const EcdsaCurve& curve, ssh_wire::Reader& key, std::string_view signature, std::string_view data) {
  const auto curve_name = key.string();
  const auto point = key.string();
  if (!curve_name || *curve_name != curve.curve_name || !point || !key.empty()) return false;
  const auto der = ecdsa_der_signature(signature);
  if (!der) return false;
  const Pkey pkey = ecdsa_key(curve, *point);
  return digest_verify(pkey.get(), curve.digest(), *der, data);
}

bool verify_rsa(std::string_view algorithm, ssh_wire::Reader& key, std::string_view signature, std::string_view data) {
  // An ssh-rsa key works with either hash, so the signature's algorithm name picks it. Other names
  // leave the digest null and fail below.
  const EVP_MD* digest = algorithm == "rsa-sha2-256"   ? EVP_sha256()
                         : algorithm == "rsa-sha2-512" ? EVP_sha512()
                                                       : nullptr;
  const auto exponent = key.positive_mpint();
  const auto modulus = key.positive_mpint();
  if (digest == nullptr || !exponent || !modulus || !key.empty()) return false;
  const Pkey pkey = rsa_key(*exponent, *modulus);
  // Checked here, ahead of digest_verify's own null test, because the key's size is needed first.
  if (!pkey) return false;
  // Signers may drop leading zero bytes; OpenSSL wants the modulus length exactly.
  const auto modulus_bytes = static_cast<std::size_t>(EVP_PKEY_get_size(pkey.get()));
  // Must come before the subtraction, which would wrap around for a longer signature. With a
  // 2048-bit modulus of 256 bytes, a 254-byte signature gets two zero bytes in front.
  if (signature.size() > modulus_bytes) return false;
  std::string padded(modulus_bytes - signature.size(), '\0');
  padded.append(signature);
  return digest_verify(pkey.get(), digest, padded, data);
}

}  // namespace

bool verify_ssh_signature(std::string_view public_blob, std::string_view signature, std::string_view data) {
  ssh_wire::Reader key(public_blob);
  ssh_wire::Reader wrapped(signature);
  const auto key_type = key.string();
  const auto algorithm = wrapped.string();
  const auto signature_bytes = wrapped.string();
  // Leftover bytes are refused only in the wrapper here; the key blob still holds its fields, and
  // the branches check its end.
  if (!key_type || !algorithm || !signature_bytes || !wrapped.empty()) return false;
  if (*key_type == "ssh-ed25519") {
    // For Ed25519 and ECDSA the algorithm name must equal the key type. RSA differs, as its key
    // type names no hash.
    return *algorithm == "ssh-ed25519" && verify_ed25519(key, *signature_bytes, data);
  }
  if (*key_type == "ssh-rsa") return verify_rsa(*algorithm, key, *signature_bytes, data);
  if (const EcdsaCurve* curve = ecdsa_curve(*key_type)) {
    return *algorithm == *key_type && verify_ecdsa(*curve, key, *signature_bytes, data);
  }
  return false;
}

std::optional<std::string> read_openssh_public_key(std::string_view line) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t at = 0;
  // Each call moves on through the line, so the order of calls decides which word is which. At the
  // end of the line it gives an empty word.
  const auto next_word = [&]() {
    while (at < line.size() && is_space(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !is_space(line[at])) ++at;
    return line.substr(start, at - start);
  };
  const std::string_view type = next_word();
  const std::string_view encoded = next_word();
  // A line break anywhere is refused, even a trailing one, so the caller must strip it.
  if (type.empty() || encoded.empty() || line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  auto blob = base64_decode_strict(encoded);
  if (!blob) return std::nullopt;
  ssh_wire::Reader reader(*blob);
  // Only the blob's first field is read here; the key fields after it are left to
  // verify_ssh_signature.
  const auto blob_type = reader.string();
  if (!blob_type || *blob_type != type) return std::nullopt;
  return blob;
}

}  // namespace korvelt
