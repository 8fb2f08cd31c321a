#pragma once
// The raw keyring under the secret store: one entry holds at most one short byte string
// under its address. The store keeps the size limits and the chunking; a backend only
// writes, reads and removes single entries. Implementations must be callable from any
// thread at once.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvelt {

// The address of one entry. `target` is "account.service", the entry's visible name.
struct CredentialEntry {
  std::string service;
  std::string user;
  std::string target;
};

enum class CredentialFailureKind {
  kNoEntry,
  kNoStorageAccess,
  kPlatformFailure,
  kBadEncoding,
  kTooLong,
  kInvalid,
};

struct CredentialFailure {
  CredentialFailureKind kind = CredentialFailureKind::kPlatformFailure;
  // Platform text (access, platform failure) or attribute name (too long, invalid).
  std::string detail;
  std::string reason;     // invalid only
  std::size_t limit = 0;  // too long only

  static CredentialFailure no_entry();
  static CredentialFailure no_storage_access(std::string platform_text);
  static CredentialFailure platform_failure(std::string platform_text);
  static CredentialFailure bad_encoding();
  static CredentialFailure too_long(std::string attribute, std::size_t limit);
  static CredentialFailure invalid(std::string attribute, std::string reason);

  // The credential layer's sentence for the failure, as it appears in AppError messages.
  std::string description() const;
};

template <typename T>
using CredentialResult = std::expected<T, CredentialFailure>;

class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;

  // Creates or replaces the entry with exactly these bytes.
  virtual CredentialResult<void> write(const CredentialEntry& entry, std::string_view bytes) = 0;
  // The entry's bytes; kNoEntry when there is none.
  virtual CredentialResult<std::string> read(const CredentialEntry& entry) = 0;
  // kNoEntry when there was nothing to remove.
  virtual CredentialResult<void> remove(const CredentialEntry& entry) = 0;
};

}  // namespace korvelt
