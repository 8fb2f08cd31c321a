/*
 * Builds the failures a credential store can report and words them for display. The factories fill
 * the fields through make, and description() reads them back according to kind.
 */
#include "services/keyring/credential_backend.h"

namespace korvelt {

namespace {
// The meaning of detail depends on the kind: the platform's text for access and platform failures,
// the attribute's name for kTooLong and kInvalid, and empty for the other two.
CredentialFailure make(CredentialFailureKind kind, std::string detail = {}) {
  CredentialFailure failure;
  failure.kind = kind;
  failure.detail = std::move(detail);
  return failure;
}
}  // namespace

CredentialFailure CredentialFailure::no_entry() { return make(CredentialFailureKind::kNoEntry); }

CredentialFailure CredentialFailure::no_storage_access(std::string platform_text) {
  return make(CredentialFailureKind::kNoStorageAccess, std::move(platform_text));
}

CredentialFailure CredentialFailure::platform_failure(std::string platform_text) {
  return make(CredentialFailureKind::kPlatformFailure, std::move(platform_text));
}

CredentialFailure CredentialFailure::bad_encoding() { return make(CredentialFailureKind::kBadEncoding); }

// limit is set only here, and description() prints it only for this kind: "user" with 512 gives
// "Attribute 'user' is longer than platform limit of 512 chars".
CredentialFailure CredentialFailure::too_long(std::string attribute, std::size_t limit) {
  auto failure = make(CredentialFailureKind::kTooLong, std::move(attribute));
  failure.limit = limit;
  return failure;
}

CredentialFailure CredentialFailure::invalid(std::string attribute, std::string reason) {
  auto failure = make(CredentialFailureKind::kInvalid, std::move(attribute));
  failure.reason = std::move(reason);
  return failure;
}

std::string CredentialFailure::description() const {
  switch (kind) {
    case CredentialFailureKind::kNoEntry:
      return "No matching entry found in secure storage";
    case CredentialFailureKind::kNoStorageAccess:
      return "Couldn't access platform secure storage: " + detail;
    case CredentialFailureKind::kPlatformFailure:
      return "Platform secure storage failure: " + detail;
    case CredentialFailureKind::kBadEncoding:
      return "Data is not UTF-8 encoded";
    case CredentialFailureKind::kTooLong:
      return "Attribute '" + detail + "' is longer than platform limit of " + std::to_string(limit) + " chars";
    case CredentialFailureKind::kInvalid:
      return "Attribute " + detail + " is invalid: " + reason;
  }
  // Reached only when kind matches none of the cases above; the bare detail is then returned.
  return detail;
}

}  // namespace korvelt
