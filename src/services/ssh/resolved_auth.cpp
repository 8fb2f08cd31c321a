/*
 * Turns a connect request or a stored host into login material, choosing by its authentication
 * method. Passwords are passed on as given, even when absent, while both key paths meet in
 * load_key_from_keychain. Agent login falls out of either switch into a validation error. Secrets
 * that do not end up in a ResolvedAuth, whose destructor wipes them, are wiped here by hand.
 */
#include "services/ssh/resolved_auth.h"

#include "base/utf8.h"
#include "services/keyring/secret_store.h"

namespace korvelt {

namespace {

constexpr const char* kAgentNotEnabled = "SSH agent authentication is not enabled in Phase 4.";

}  // namespace

Result<ResolvedAuth> resolve_connect_auth(const SecretStore& secrets, const ConnectRequest& request) {
  switch (request.auth_method) {
    case AuthMethod::kPassword: {
      ResolvedAuth auth;
      auth.method = AuthMethod::kPassword;
      // Copied, since the request is const; the caller's own text stays as it was.
      auth.password = request.password;
      return auth;
    }
    case AuthMethod::kKey:
      return load_key_from_keychain(secrets, request.private_key, request.key_fingerprint);
    case AuthMethod::kAgent:
      break;
  }
  return fail(AppError::validation(kAgentNotEnabled));
}

Result<ResolvedAuth> load_key_from_keychain(const SecretStore& secrets, const std::optional<std::string>& key_id,
                                            std::optional<std::string> key_fingerprint) {
  if (!key_id) return fail(AppError::validation("Select a saved private key to connect."));
  auto stored = secrets.get(secret_ref("key:" + *key_id));
  // Whatever made the read fail, the caller gets this one text and not the store's own error.
  if (!stored) {
    return fail(AppError::keychain(
        "The selected key could not be loaded from the keychain. Open Manage keys and import the same private "
        "key file again to restore it."));
  }
  if (!is_valid_utf8(*stored)) {
    // The key is not yet in a ResolvedAuth, so no destructor would wipe it on this return.
    wipe_secret(*stored);
    return fail(AppError::keychain("The stored key is not UTF-8."));
  }
  ResolvedAuth auth;
  auth.method = AuthMethod::kKey;
  auth.private_key = std::move(*stored);
  auth.key_fingerprint = std::move(key_fingerprint);
  return auth;
}

Result<ResolvedAuth> resolve_sftp_auth(const SecretStore& secrets, const Host& host,
                                       std::optional<std::string> password) {
  switch (host.auth_method) {
    case AuthMethod::kPassword: {
      ResolvedAuth auth;
      auth.method = AuthMethod::kPassword;
      auth.password = std::move(password);
      return auth;
    }
    case AuthMethod::kKey:
      // A key login has no use for the password, so it is wiped before any of the returns below.
      wipe_secret(password);
      if (!host.key_id) return fail(AppError::validation("Host is missing a key reference."));
      return load_key_from_keychain(secrets, host.key_id, std::nullopt);
    case AuthMethod::kAgent:
      break;
  }
  // Reached for agent login, where the password taken by value would otherwise be dropped unwiped.
  wipe_secret(password);
  return fail(AppError::validation("SSH agent authentication is not supported for SFTP yet."));
}

}  // namespace korvelt
