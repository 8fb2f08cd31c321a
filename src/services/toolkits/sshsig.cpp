/*
 * Unpacks an armoured SSH signature and checks it against a key, a namespace and a message. The
 * steps build on each other: the armour reader yields the binary blob, the decoder splits it into
 * fields, and verification rebuilds the signed bytes from those fields and a fresh digest of the
 * message.
 */
#include "services/toolkits/sshsig.h"

#include <openssl/evp.h>

#include "base/base64.h"
#include "services/keys/ssh_signature_check.h"
#include "services/keys/ssh_wire.h"

namespace korvelt {

namespace {

constexpr std::string_view kMagic = "SSHSIG";
constexpr std::uint32_t kVersion = 1;
constexpr std::string_view kBegin = "-----BEGIN SSH SIGNATURE-----";
constexpr std::string_view kEnd = "-----END SSH SIGNATURE-----";

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The algorithm name comes from the signature itself; anything but these two exact lowercase names
// gives no digest, and verification then fails.
std::optional<std::string> message_digest(std::string_view hash_algorithm, std::string_view message) {
  const EVP_MD* digest = hash_algorithm == "sha256"   ? EVP_sha256()
                         : hash_algorithm == "sha512" ? EVP_sha512()
                                                      : nullptr;
  if (digest == nullptr) return std::nullopt;
  std::string out(static_cast<std::size_t>(EVP_MD_get_size(digest)), '\0');
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(out.data()), &length, digest,
                 nullptr) != 1) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

std::optional<std::string> read_sshsig_armor(std::string_view text) {
  if (!text.starts_with(kBegin)) return std::nullopt;
  text.remove_prefix(kBegin.size());
  // The begin marker must have a line of its own, ended by either LF or CRLF.
  if (text.starts_with("\r\n")) {
    text.remove_prefix(2);
  } else if (text.starts_with("\n")) {
    text.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  const std::size_t end = text.find(kEnd);
  if (end == std::string_view::npos) return std::nullopt;
  // Only white space may follow the end marker, so a second block or stray text refuses the whole
  // input.
  for (const char c : text.substr(end + kEnd.size())) {
    if (!is_white(c)) return std::nullopt;
  }
  std::string body;
  for (const char c : text.substr(0, end)) {
    // Only line breaks are removed; a space or tab inside the body stays and reaches the strict
    // decoder.
    if (c != '\r' && c != '\n') body.push_back(c);
  }
  return base64_decode_strict(body);
}

std::optional<SshSig> decode_sshsig(std::string_view blob) {
  ssh_wire::Reader reader(blob);
  // The magic is six bare bytes with no length in front, unlike the five strings after the
  // version. Each read moves the reader on, so the order of these calls is the layout of the blob.
  const auto magic = reader.raw(kMagic.size());
  const auto version = reader.u32();
  if (!magic || *magic != kMagic || !version || *version != kVersion) return std::nullopt;
  const auto public_key = reader.string();
  const auto signature_namespace = reader.string();
  const auto reserved = reader.string();
  const auto hash_algorithm = reader.string();
  const auto signature = reader.string();
  // Bytes left over after the last field also refuse the blob.
  if (!public_key || !signature_namespace || !reserved || !hash_algorithm || !signature || !reader.empty()) {
    return std::nullopt;
  }
  return SshSig{std::string(*public_key), std::string(*signature_namespace), std::string(*reserved),
                std::string(*hash_algorithm), std::string(*signature)};
}

bool verify_sshsig(const SshSig& signature, std::string_view trusted_key, std::string_view signature_namespace,
                   std::string_view message) {
  // The key inside the signature must equal the trusted one byte for byte; otherwise a signature
  // could vouch for itself with its own key. The namespace keeps a signature made for another
  // purpose from being accepted here.
  if (signature.public_key != trusted_key || signature.signature_namespace != signature_namespace) return false;
  const auto digest = message_digest(signature.hash_algorithm, message);
  if (!digest) return false;
  // The signature covers this structure, not the message directly. With a 15-byte namespace, an
  // empty reserved field and sha256 it is 6 + 19 + 4 + 10 + 36 = 75 bytes, each string carrying a
  // four-byte length.
  std::string signed_data(kMagic);
  ssh_wire::put_string(signed_data, signature.signature_namespace);
  ssh_wire::put_string(signed_data, signature.reserved);
  ssh_wire::put_string(signed_data, signature.hash_algorithm);
  ssh_wire::put_string(signed_data, *digest);
  return verify_ssh_signature(signature.public_key, signature.signature, signed_data);
}

}  // namespace korvelt
