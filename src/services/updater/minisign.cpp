/*
 * Parses minisign key and signature files and verifies messages against them with OpenSSL. There
 * are two layers of base64: the outer text decodes to the lines of the file, and the payload lines
 * decode to records of fixed size whose fields are copied out by offset. Verification compares key
 * ids first, then checks the signature over the message or its digest, then the one over the
 * trusted comment. A problem with the key file is a setup error; one with the signature is a
 * conflict.
 */
#include "services/updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace korvelt::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm, key id and key, 42 bytes in all, so the fields start at offsets 0, 2 and 10.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
// The same layout with a 64-byte signature at offset 10, 74 bytes in all.
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;

using Bytes = std::vector<std::uint8_t>;

// Leaves out '=', which is accepted just as the trailing padding that decode_base64 counts.
bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Standard base64 with padding and nothing else: no white space, no line breaks.
std::optional<Bytes> decode_base64(std::string_view text) {
  // Passing this test means at least four characters, so the look back for padding stays inside
  // the text.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // Needed because EVP_DecodeBlock tolerates white space around the text. A third '=' at the end
  // also fails here, since at most two count as padding.
  if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), is_base64_char)) {
    return std::nullopt;
  }
  Bytes out(text.size() / 4 * 3);
  const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0 || static_cast<std::size_t>(written) != out.size()) return std::nullopt;
  // EVP_DecodeBlock writes padding as zero bytes and counts them. "QQ==" yields three bytes, and
  // dropping two leaves the single byte "A".
  out.resize(out.size() - padding);
  return out;
}

// The lines of a minisign file; a final line break does not open another line.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // Files with CRLF endings read the same, and no carriage return slips into the trusted
    // comment.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Must come before the next step: npos + 1 wraps to 0, which would remove nothing and repeat
    // the last line forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The view borrows the buffer, so the parsers keep the decoded file alive while they use its
// lines.
std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Has no bounds test: the source must hold at least offset + N bytes. The parsers check record
// sizes first, as in 10 + 64 = 74 for a signature.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const Bytes& source, std::size_t offset) {
  std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

AppError key_error(std::string sentence) { return AppError::setup(std::move(sentence)); }
AppError signature_error(std::string sentence) { return AppError::conflict(std::move(sentence)); }

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// False covers both a signature that does not match and a failure inside OpenSSL.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL supports it through
  // the one-shot EVP_DigestVerify call below.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  static constexpr std::uint8_t kNothing = 0;
  // An empty span may hold a null pointer, so a dummy byte is passed with length 0.
  const auto* data = message.empty() ? &kNothing : message.data();
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

std::optional<Bytes> blake2b512(std::span<const std::uint8_t> message) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  static constexpr std::uint8_t kNothing = 0;
  const auto* data = message.empty() ? &kNothing : message.data();
  if (EVP_Digest(data, message.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  digest.resize(length);
  return digest;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
  const auto file = decode_base64(base64_file);
  if (!file) return fail(key_error("The updater public key is not valid base64."));
  const auto lines = file_lines(as_text(*file));
  // One comment line and one key line are expected; a further line makes the file invalid.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail(key_error("The updater public key is not a minisign public key file."));
  }
  const auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != kPublicKeyBytes) {
    return fail(key_error("The updater public key is not a minisign public key file."));
  }
  if (as_text(*raw).substr(0, 2) != "Ed") {
    return fail(key_error("The updater public key is not an Ed25519 minisign key."));
  }
  MinisignPublicKey key;
  copy_into(key.key_id, *raw, 2);
  copy_into(key.key, *raw, 10);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
  const auto file = decode_base64(base64_file);
  if (!file) return fail(signature_error("The update signature is not valid base64."));
  const auto lines = file_lines(as_text(*file));
  const AppError malformed = signature_error("The update signature is not a minisign signature file.");
  // The four lines are untrusted comment, signature record, trusted comment and global signature,
  // in that order.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail(malformed);
  }
  const auto raw = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  if (!raw || raw->size() != kSignatureBytes || !global || global->size() != kGlobalSignatureBytes) {
    return fail(malformed);
  }
  const auto algorithm = as_text(*raw).substr(0, 2);
  // Case carries the meaning: "Ed" signs the message itself, "ED" its BLAKE2b-512 digest.
  if (algorithm != "Ed" && algorithm != "ED") {
    return fail(signature_error("The update signature uses an unsupported algorithm."));
  }
  MinisignSignature signature;
  signature.prehashed = algorithm == "ED";
  copy_into(signature.key_id, *raw, 2);
  copy_into(signature.signature, *raw, 10);
  // The prefix is cut off because the global signature covers just the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

Result<void> check_minisign_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  // Equal ids say which key is claimed, not that the signature is valid. Testing them first gives
  // a wrong key its own message.
  if (key.key_id != signature.key_id) {
    return fail(signature_error("The update signature was made with a different key than the release key."));
  }
  return {};
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> message) {
  if (auto same_key = check_minisign_key_id(key, signature); !same_key) return same_key;
  // Declared outside the branch because signed_bytes points into it until the check is done.
  std::optional<Bytes> digest;
  if (signature.prehashed) {
    digest = blake2b512(message);
    if (!digest) return fail(signature_error("The update signature could not be checked."));
  }
  const auto signed_bytes = digest ? std::span<const std::uint8_t>(*digest) : message;
  if (!ed25519_verify(key.key, signature.signature, signed_bytes)) {
    return fail(signature_error("The update signature does not match the release key."));
  }
  // The 64 signature bytes followed by the comment, so a 20-byte comment gives 84 bytes. Including
  // the signature ties the comment to it: a comment taken from another signature fails.
  Bytes global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_verify(key.key, signature.global_signature, global_message)) {
    return fail(signature_error("The trusted comment of the update signature does not match the release key."));
  }
  return {};
}

std::string format_key_id(const MinisignKeyId& key_id) {
  std::string text;
  // Walks from the last byte to the first, since the id is stored little-endian. Bytes 01 02 03 04
  // 05 06 07 08 print as "0807060504030201".
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", *byte);
    text += pair;
  }
  return text;
}

}  // namespace korvelt::updater
