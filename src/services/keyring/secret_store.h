#pragma once
// The one way to reach secrets: provider API keys, MCP environment values and private
// keys. Values are byte strings kept in the system keyring, never in the database or a
// file. Implementations hold no mutable state and may be called from any thread; each
// call blocks its caller while the keyring answers.

#include <memory>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace korvelt {

// Every secret of this program lies under this service.
inline constexpr std::string_view kSecretServiceName = "Korvelt";

// The address of one secret.
struct SecretRef {
  std::string service;
  std::string account;
};

// A SecretRef under kSecretServiceName.
SecretRef secret_ref(std::string account);

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Stores `value` (not empty) under the account, replacing what was there.
  virtual Result<void> set(const SecretRef& ref, std::string_view value) const = 0;
  // The whole value; NOT_FOUND when the account holds none.
  virtual Result<std::string> get(const SecretRef& ref) const = 0;
  // Deletes the value and its parts ("delete"); an empty account succeeds.
  virtual Result<void> remove(const SecretRef& ref) const = 0;
  // True when get would give a value; never fails.
  virtual bool exists(const SecretRef& ref) const = 0;
};

}  // namespace korvelt
