#pragma once
// The secret store on the system keyring. Values of up to 2400 bytes lie whole in one
// entry; longer ones are chunked behind a manifest (chunk_manifest.h). A new value is
// written in full before anything of the old one is removed, so a failed write leaves
// the old value readable. Holds no mutable state: shared by reference and called from
// any thread; every call blocks on the keyring.

#include <memory>
#include <string>
#include <string_view>

#include "services/keyring/credential_backend.h"
#include "services/keyring/secret_store.h"

namespace korvelt {

inline constexpr std::string_view kKeyringLogTarget = "korvelt_terminal_lib::keyring";

// The Secret Service backend; it connects only when an entry is first touched.
std::shared_ptr<CredentialBackend> make_libsecret_backend();

class KeyringSecretStore final : public SecretStore {
 public:
  explicit KeyringSecretStore(std::string service,
                              std::shared_ptr<CredentialBackend> backend = make_libsecret_backend());

  Result<void> set(const SecretRef& ref, std::string_view value) const override;
  Result<std::string> get(const SecretRef& ref) const override;
  Result<void> remove(const SecretRef& ref) const override;
  bool exists(const SecretRef& ref) const override;

  const std::string& service() const { return service_; }

 private:
  std::string service_;
  std::shared_ptr<CredentialBackend> backend_;
};

}  // namespace korvelt
