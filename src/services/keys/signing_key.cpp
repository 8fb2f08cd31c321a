#include "services/keys/signing_key.h"

#include <libssh/libssh.h>
#include <openssl/crypto.h>

#include <string>

namespace korvelt {

namespace {

// Stands in for the passphrase prompt: notes that one was wanted and gives none.
int refuse_passphrase(const char*, char*, size_t, int, int, void* userdata) {
  *static_cast<bool*>(userdata) = true;
  return SSH_ERROR;
}

}  // namespace

void SigningKeyFree::operator()(ssh_key_struct* key) const { ssh_key_free(key); }

Result<SigningKey> decode_signing_key(std::string_view private_key_text) {
  std::string text(private_key_text);
  bool passphrase_wanted = false;
  ssh_key key = nullptr;
  const int status = ssh_pki_import_privkey_base64(text.c_str(), nullptr, refuse_passphrase, &passphrase_wanted, &key);
  OPENSSL_cleanse(text.data(), text.size());
  if (status == SSH_OK && key != nullptr) return SigningKey(key);
  if (key != nullptr) ssh_key_free(key);
  const std::string description = passphrase_wanted ? "the private key is encrypted and no passphrase is given"
                                                    : "the SSH library cannot read this private key";
  return fail(AppError::validation("Could not load key for signing: " + description));
}

}  // namespace korvelt
