#pragma once
// A stored private-key text turned into the SSH library's key object for public-key
// login. The key is owned by the returned handle and freed with it; the handle may move
// between threads but is used by one at a time (the session thread that logs in).

#include <memory>
#include <string_view>

#include "base/app_error.h"

struct ssh_key_struct;

namespace korvelt {

struct SigningKeyFree {
  void operator()(ssh_key_struct* key) const;
};
using SigningKey = std::unique_ptr<ssh_key_struct, SigningKeyFree>;

// Never asks for a passphrase: an encrypted key fails (VALIDATION "Could not load key for
// signing: ..." saying so).
Result<SigningKey> decode_signing_key(std::string_view private_key_text);

}  // namespace korvelt
