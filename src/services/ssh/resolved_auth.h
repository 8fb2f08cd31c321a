#pragma once
// Login material ready for use: a password or the text of a private key read from the
// secret store. The texts are secret: never logged, and wiped from memory when the value
// is dropped. Owned by the connecting worker; move-only.

#include <optional>
#include <string>

#include "base/app_error.h"
#include "base/secret_text.h"
#include "records/auth_method.h"
#include "records/inventory_records.h"
#include "records/session_records.h"

namespace korvelt {

class SecretStore;

struct ResolvedAuth {
  AuthMethod method = AuthMethod::kPassword;
  std::optional<std::string> password;
  std::optional<std::string> private_key;
  // Carried along with the key; it has no effect on the connection.
  std::optional<std::string> key_fingerprint;

  ResolvedAuth() = default;
  ResolvedAuth(ResolvedAuth&&) = default;
  ResolvedAuth& operator=(ResolvedAuth&&) = default;
  ResolvedAuth(const ResolvedAuth&) = delete;
  ResolvedAuth& operator=(const ResolvedAuth&) = delete;
  ~ResolvedAuth() {
    wipe_secret(password);
    wipe_secret(private_key);
  }
};

Result<ResolvedAuth> resolve_connect_auth(const SecretStore& secrets, const ConnectRequest& request);
Result<ResolvedAuth> load_key_from_keychain(const SecretStore& secrets, const std::optional<std::string>& key_id,
                                            std::optional<std::string> key_fingerprint);
// For the separate SFTP connections of file transfer and deploy.
Result<ResolvedAuth> resolve_sftp_auth(const SecretStore& secrets, const Host& host,
                                       std::optional<std::string> password);

}  // namespace korvelt
