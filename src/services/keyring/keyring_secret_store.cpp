/*
 * Stores, reads and deletes an account's secret by turning each call into single-entry backend
 * calls. The public operations first compare the service, then build a short-lived EntryOps that
 * checks addresses, splits and joins chunks and words the errors. An account's entry holds either
 * the value itself or a manifest saying how many chunk entries belong to it and how long they are
 * together. A set looks at the old value before it writes, keeps readable old chunks in Previous
 * for a possible undo, and clears leftovers once the new value stands.
 */
#include "services/keyring/keyring_secret_store.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/logger.h"
#include "base/utf8.h"
#include "services/keyring/chunk_manifest.h"

namespace korvelt {

namespace {

constexpr std::size_t kEntryLimit = 2560;
// Counted in bytes, and the limit itself still passes. Chunk accounts go through the same check,
// so their suffix counts too.
constexpr std::size_t kUserLimit = 513;
constexpr std::size_t kTargetLimit = 32767;
// Chunks an earlier value may have left behind when the account's entry does not say.
constexpr std::size_t kLeftoverChunkSweep = 8;

AppError service_mismatch() { return AppError::keychain("Keyring service mismatch."); }

// The one way a keyring failure reaches the user: what was being done, then the
// credential layer's sentence.
AppError keyring_error(std::string_view doing, const CredentialFailure& failure) {
  return AppError::keychain(std::string(doing) + failure.description());
}

AppError corrupt_chunks() {
  return AppError::keychain("Could not read secret: Chunked secret does not match its manifest");
}

// OPENSSL_cleanse is used because a plain memset before the memory is released may be optimised
// away.
void wipe(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

void wipe(std::vector<std::string>& chunks) {
  for (auto& chunk : chunks) wipe(chunk);
  chunks.clear();
}

// Gives nothing when the address is usable. Checking only the target for UTF-8 and NUL is enough,
// since open() builds it from both the account and the service, so a bad byte in either shows up
// there.
std::optional<CredentialFailure> check_entry_address(const CredentialEntry& entry) {
  if (entry.user.size() > kUserLimit) return CredentialFailure::too_long("user", kUserLimit);
  if (entry.target.empty()) return CredentialFailure::invalid("target", "cannot be empty");
  if (entry.target.size() > kTargetLimit) return CredentialFailure::too_long("target", kTargetLimit);
  if (!is_valid_utf8(entry.target)) return CredentialFailure::bad_encoding();
  // The keyring takes NUL-terminated texts: a NUL would make two accounts one.
  if (entry.target.find('\0') != std::string::npos) {
    return CredentialFailure::invalid("user", "cannot contain NUL characters");
  }
  return std::nullopt;
}

// Rounds up: kChunkBytes bytes need (2 * kChunkBytes - 1) / kChunkBytes = 1 chunk, one byte more
// needs 2.
std::size_t chunk_count_for(std::size_t length) { return (length + kChunkBytes - 1) / kChunkBytes; }

// What an account held before a set, as far as the set needs it.
struct Previous {
  std::size_t sweep = kLeftoverChunkSweep;  // chunk entries to clear once the new value stands
  std::vector<std::string> old_chunks;      // a readable chunked value, to undo overwritten chunks
  // Runs on every way out of set(), so the old secret's chunks are overwritten after a success and
  // a failure alike.
  ~Previous() { wipe(old_chunks); }
};

// The entry-level steps of one operation on one service.
class EntryOps {
 public:
  EntryOps(const std::string& service, CredentialBackend& backend) : service_(service), backend_(backend) {}

  // Works for the account itself and for its chunk accounts, without touching the keyring. Account
  // "ai:x" under service "Korvelt" gets the target "ai:x.Korvelt".
  Result<CredentialEntry> open(std::string_view account) const {
    CredentialEntry entry{service_, std::string(account), std::string(account) + "." + service_};
    if (auto failure = check_entry_address(entry)) {
      log::warn(kKeyringLogTarget, "keyring entry construction failed", {{"error", failure->description()}});
      return fail(keyring_error("Keychain is unavailable: ", *failure));
    }
    return entry;
  }

  Result<std::string> read(const CredentialEntry& entry) const {
    auto bytes = backend_.read(entry);
    if (bytes) return std::move(*bytes);
    if (bytes.error().kind == CredentialFailureKind::kNoEntry) {
      return fail(AppError{error_code::kNotFound, "Keychain entry was not found."});
    }
    return fail(keyring_error("Could not read secret: ", bytes.error()));
  }

  Result<void> write(const CredentialEntry& entry, std::string_view bytes) const {
    if (bytes.size() > kEntryLimit) return store_failure(CredentialFailure::too_long("secret", kEntryLimit), bytes.size());
    auto written = backend_.write(entry, bytes);
    if (written) return {};
    return store_failure(written.error(), bytes.size());
  }

  // Logs the length and never the bytes. set() also calls it directly for a value over the total
  // limit, so both refusals read alike.
  Result<void> store_failure(const CredentialFailure& failure, std::size_t length) const {
    log::warn(kKeyringLogTarget, "keyring set_secret failed",
              {{"error", failure.description()}, {"len", std::to_string(length)}});
    return fail(keyring_error("Could not store secret: ", failure));
  }

  // A missing entry counts as success, which lets sweeps and removals cover chunk numbers that
  // were perhaps never written.
  Result<void> erase(const CredentialEntry& entry) const {
    auto removed = backend_.remove(entry);
    if (removed || removed.error().kind == CredentialFailureKind::kNoEntry) return {};
    return fail(keyring_error("Could not delete secret: ", removed.error()));
  }

  // Chunks 0 to count-1 in order; the first failure ends the read.
  Result<std::vector<std::string>> read_chunks(std::string_view account, std::size_t count) const {
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < count; ++i) {
      auto entry = open(chunk_account(account, i));
      if (!entry) return fail(entry.error());
      auto chunk = read(*entry);
      if (!chunk) {
        wipe(chunks);
        return fail(chunk.error());
      }
      chunks.push_back(std::move(*chunk));
    }
    return chunks;
  }

  // Stops at the first failure, unlike sweep_chunks, so that remove() can keep the manifest while
  // chunks remain.
  Result<void> delete_chunks(std::string_view account, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      auto entry = open(chunk_account(account, i));
      if (!entry) return fail(entry.error());
      if (auto erased = erase(*entry); !erased) return erased;
    }
    return {};
  }

  // Clears chunk entries [from, to); failures are of no consequence to the value.
  void sweep_chunks(std::string_view account, std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      if (auto entry = open(chunk_account(account, i))) (void)erase(*entry);
    }
  }

  // The value behind an account's entry: the bytes themselves, or its chunks joined.
  Result<std::string> read_value(const CredentialEntry& entry, std::string_view account) const {
    auto bytes = read(entry);
    if (!bytes) return bytes;
    const auto manifest = parse_chunk_manifest(*bytes);
    if (!manifest) return bytes;
    // Compared before the cast and before any chunk is read, so an absurd count in the entry can't
    // start a long run of keyring calls.
    if (manifest->count > kMaxChunkCount) return fail(corrupt_chunks());
    auto chunks = read_chunks(account, static_cast<std::size_t>(manifest->count));
    if (!chunks) return fail(chunks.error());
    std::string value;
    for (const auto& chunk : *chunks) value += chunk;
    wipe(*chunks);
    // The joined length has to equal the manifest's total; a manifest without a total is refused
    // too. With a total of 5000, chunks adding up to 4999 give an error instead of a cut value.
    if (!manifest->total || value.size() != *manifest->total) {
      wipe(value);
      return fail(corrupt_chunks());
    }
    return value;
  }

  // Reports no failure: when the entry can't be read or isn't a manifest, the defaults stay,
  // meaning a sweep of 8 chunks and nothing to restore.
  void inspect_previous(const CredentialEntry& entry, std::string_view account, Previous& previous) const {
    auto bytes = read(entry);
    if (!bytes) return;
    const auto manifest = parse_chunk_manifest(*bytes);
    wipe(*bytes);
    if (!manifest) return;
    previous.sweep = static_cast<std::size_t>(std::min<std::uint64_t>(manifest->count, kMaxChunkCount));
    if (manifest->count > kMaxChunkCount) return;
    auto chunks = read_chunks(account, previous.sweep);
    if (!chunks) return;
    std::size_t joined = 0;
    for (const auto& chunk : *chunks) joined += chunk.size();
    if (manifest->total && joined == *manifest->total) {
      previous.old_chunks = std::move(*chunks);
    } else {
      wipe(*chunks);
    }
  }

  // Puts back what the first `attempted` chunk writes replaced: the old chunks where the
  // old value had them, nothing elsewhere. Failures cannot be reported any further.
  void roll_back_chunks(std::string_view account, std::size_t attempted, const Previous& previous) const {
    // With three old chunks and five attempted writes, chunks 0 to 2 are written back and 3 and 4
    // erased. If the old value lay whole in the account's entry, old_chunks is empty and the
    // attempted chunks are erased; that entry is replaced only by the final manifest write.
    for (std::size_t i = 0; i < attempted; ++i) {
      auto entry = open(chunk_account(account, i));
      if (!entry) continue;
      if (i < previous.old_chunks.size()) {
        (void)write(*entry, previous.old_chunks[i]);
      } else {
        (void)erase(*entry);
      }
    }
  }

  // Chunks first, manifest last: the new value becomes visible in one write.
  Result<void> set_chunked(const CredentialEntry& entry, std::string_view account, std::string_view value,
                           const Previous& previous) const {
    const std::size_t count = chunk_count_for(value.size());
    for (std::size_t i = 0; i < count; ++i) {
      auto chunk_entry = open(chunk_account(account, i));
      if (!chunk_entry) {
        roll_back_chunks(account, i, previous);
        return fail(chunk_entry.error());
      }
      if (auto written = write(*chunk_entry, value.substr(i * kChunkBytes, kChunkBytes)); !written) {
        // The failed write counts as attempted, because the entry may have changed before the
        // error came back.
        roll_back_chunks(account, i + 1, previous);
        return written;
      }
    }
    if (auto written = write(entry, chunk_manifest_text(count, value.size())); !written) {
      roll_back_chunks(account, count, previous);
      return written;
    }
    // Going from five chunks to three clears 3 and 4; when the new value has at least as many
    // chunks, the range is empty.
    sweep_chunks(account, count, previous.sweep);
    return {};
  }

 private:
  const std::string& service_;
  CredentialBackend& backend_;
};

}  // namespace

KeyringSecretStore::KeyringSecretStore(std::string service, std::shared_ptr<CredentialBackend> backend)
    : service_(std::move(service)), backend_(std::move(backend)) {}

Result<void> KeyringSecretStore::set(const SecretRef& ref, std::string_view value) const {
  if (ref.service != service_) return fail(service_mismatch());
  if (value.empty()) return fail(AppError::keychain("Refusing to store an empty secret."));
  const EntryOps ops(service_, *backend_);
  auto entry = ops.open(ref.account);
  if (!entry) return fail(entry.error());
  if (value.size() > kMaxSecretBytes) {
    return ops.store_failure(CredentialFailure::too_long("secret", kMaxSecretBytes), value.size());
  }
  Previous previous;
  // Has to come before the first write, because the writes below replace the old chunks and the
  // manifest that counts them.
  ops.inspect_previous(*entry, ref.account, previous);
  if (needs_chunked_form(value)) return ops.set_chunked(*entry, ref.account, value, previous);
  if (auto written = ops.write(*entry, value); !written) return written;
  ops.sweep_chunks(ref.account, 0, previous.sweep);
  return {};
}

Result<std::string> KeyringSecretStore::get(const SecretRef& ref) const {
  if (ref.service != service_) return fail(service_mismatch());
  const EntryOps ops(service_, *backend_);
  auto entry = ops.open(ref.account);
  if (!entry) return fail(entry.error());
  return ops.read_value(*entry, ref.account);
}

Result<void> KeyringSecretStore::remove(const SecretRef& ref) const {
  if (ref.service != service_) return fail(service_mismatch());
  const EntryOps ops(service_, *backend_);
  auto entry = ops.open(ref.account);
  if (!entry) return fail(entry.error());
  auto bytes = ops.read(*entry);
  const auto manifest = bytes ? parse_chunk_manifest(*bytes) : std::nullopt;
  if (bytes) wipe(*bytes);
  if (manifest) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(manifest->count, kMaxChunkCount));
    // Chunks go before the entry. If one can't be deleted, the manifest stays and a later remove()
    // still knows how many to delete.
    if (auto deleted = ops.delete_chunks(ref.account, count); !deleted) return deleted;
  } else {
    (void)ops.delete_chunks(ref.account, kLeftoverChunkSweep);
  }
  return ops.erase(*entry);
}

// Reads and joins the whole value, so it costs as much as get() and is false for a chunked value
// that doesn't match its manifest.
bool KeyringSecretStore::exists(const SecretRef& ref) const {
  if (ref.service != service_) return false;
  auto value = get(ref);
  if (!value) return false;
  wipe(*value);
  return true;
}

}  // namespace korvelt
