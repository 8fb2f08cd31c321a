/*
 * Keeps credentials in a map and imitates a keyring whose calls can fail on demand. Write, read
 * and remove share one sequence under the mutex: the call is recorded, a matching fault may end
 * it, and only then is the map used. A failed call therefore still shows in the record and leaves
 * the entries as they were. The direct accessors for tests bypass both the record and the faults.
 */
#include "tests/support/memory_credential_backend.h"

namespace korvelt::testing_support {

CredentialResult<void> MemoryCredentialBackend::write(const CredentialEntry& entry, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Operation::kWrite, entry.target});
  if (auto fault = take_fault(Operation::kWrite, entry.target)) return std::unexpected(*fault);
  entries_[entry.target] = std::string(bytes);
  return {};
}

CredentialResult<std::string> MemoryCredentialBackend::read(const CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Operation::kRead, entry.target});
  if (auto fault = take_fault(Operation::kRead, entry.target)) return std::unexpected(*fault);
  auto it = entries_.find(entry.target);
  if (it == entries_.end()) return std::unexpected(CredentialFailure::no_entry());
  return it->second;
}

CredentialResult<void> MemoryCredentialBackend::remove(const CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  calls_.push_back({Operation::kRemove, entry.target});
  if (auto fault = take_fault(Operation::kRemove, entry.target)) return std::unexpected(*fault);
  // The erased count tells a missing entry from a removed one, so a second removal of the same
  // target reports no_entry.
  if (entries_.erase(entry.target) == 0) return std::unexpected(CredentialFailure::no_entry());
  return {};
}

void MemoryCredentialBackend::inject(Operation operation, std::string target, CredentialFailure failure, int times,
                                     int skip) {
  std::lock_guard lock(mutex_);
  faults_.push_back({operation, std::move(target), std::move(failure), times, skip});
}

void MemoryCredentialBackend::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// The caller must already hold mutex_, which is not recursive. Faults are tried in the order of
// injection and the first one due wins; those behind it are not reached, so their skip counts stay
// put.
std::optional<CredentialFailure> MemoryCredentialBackend::take_fault(Operation operation, const std::string& target) {
  for (auto& fault : faults_) {
    // A spent fault stays in the list with times at 0 and is passed over here; a negative count is
    // never lowered, so it never runs out.
    if (fault.operation != operation || fault.times == 0) continue;
    if (!fault.target.empty() && fault.target != target) continue;
    // With skip 2 and times 1, two matching calls pass, the third fails and later ones pass again.
    // A fault that skips does not end the search, so a later one can still fail this call.
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    if (fault.times > 0) --fault.times;
    return fault.failure;
  }
  return std::nullopt;
}

void MemoryCredentialBackend::put(const std::string& target, std::string bytes) {
  std::lock_guard lock(mutex_);
  entries_[target] = std::move(bytes);
}

void MemoryCredentialBackend::erase(const std::string& target) {
  std::lock_guard lock(mutex_);
  entries_.erase(target);
}

std::optional<std::string> MemoryCredentialBackend::bytes_of(const std::string& target) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(target);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MemoryCredentialBackend::targets() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [target, bytes] : entries_) out.push_back(target);
  return out;
}

std::vector<MemoryCredentialBackend::Call> MemoryCredentialBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void MemoryCredentialBackend::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace korvelt::testing_support
