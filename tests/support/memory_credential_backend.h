#pragma once
// An in-memory keyring for the secret store's tests: entries by target name, every call
// recorded, and failures injected per operation and target. Safe from any thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/keyring/credential_backend.h"

namespace korvelt::testing_support {

class MemoryCredentialBackend final : public CredentialBackend {
 public:
  enum class Operation { kWrite, kRead, kRemove };
  struct Call {
    Operation operation;
    std::string target;
  };

  CredentialResult<void> write(const CredentialEntry& entry, std::string_view bytes) override;
  CredentialResult<std::string> read(const CredentialEntry& entry) override;
  CredentialResult<void> remove(const CredentialEntry& entry) override;

  // After `skip` matching calls pass, the next `times` calls of `operation` on `target`
  // (any target when empty) fail with `failure`; `times` -1 fails them all.
  void inject(Operation operation, std::string target, CredentialFailure failure, int times = 1, int skip = 0);
  void clear_faults();

  // The keyring as another program (or the user) sees it.
  void put(const std::string& target, std::string bytes);
  void erase(const std::string& target);
  std::optional<std::string> bytes_of(const std::string& target) const;
  std::vector<std::string> targets() const;
  std::vector<Call> calls() const;
  void clear_calls();

 private:
  struct Fault {
    Operation operation;
    std::string target;
    CredentialFailure failure;
    int times;
    int skip;
  };
  std::optional<CredentialFailure> take_fault(Operation operation, const std::string& target);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
};

}  // namespace korvelt::testing_support
