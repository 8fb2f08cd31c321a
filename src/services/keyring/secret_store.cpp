/*
 * Builds a secret's address from an account and the fixed service name.
 */
#include "services/keyring/secret_store.h"

namespace korvelt {

SecretRef secret_ref(std::string account) {
  return SecretRef{std::string(kSecretServiceName), std::move(account)};
}

}  // namespace korvelt
