#pragma once
// A throw-away Ed25519 key that writes minisign public-key and signature files, so the
// updater's tests can sign packages and then spoil single parts of a signature.

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace korvelt::testing_support {

std::string base64_encode(std::string_view bytes);

// The parts of a minisign signature file; the raw fields hold bytes, not base64.
struct MinisignSignatureParts {
  std::string algorithm;  // "Ed" or "ED"
  std::string key_id;     // 8 bytes
  std::string signature;  // 64 bytes
  std::string trusted_comment;
  std::string global_signature;  // 64 bytes

  // The file text: untrusted comment, signature line, trusted comment, global signature.
  std::string file() const;
  std::string file_base64() const { return base64_encode(file()); }
};

class MinisignTestKey {
 public:
  MinisignTestKey();

  const std::string& key_id() const { return key_id_; }
  std::string public_key_file() const;
  std::string public_key_base64() const { return base64_encode(public_key_file()); }

  // A correct signature; "ED" signs the BLAKE2b-512 digest of the message.
  MinisignSignatureParts sign(std::string_view message, bool prehashed = false,
                              std::string trusted_comment = "timestamp:1700000000\tfile:korvelt.tar.gz") const;
  // Raw Ed25519 signature of the bytes.
  std::string ed25519(std::string_view bytes) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
  std::string key_id_;
};

}  // namespace korvelt::testing_support
