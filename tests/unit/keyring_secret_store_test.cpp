/*
 * Pins down how KeyringSecretStore lays values out in a credential backend and what it leaves
 * behind when an operation fails. A value of up to 2400 bytes is one entry under the account; a
 * longer one is cut into chunk entries, and the account's own entry becomes a manifest with the
 * chunk count and total size. Reads go through the manifest to the chunks, so replacing, deleting
 * and failed writes are checked on the raw targets as well as through get. The tests inject
 * failures into the in-memory backend, and the table-driven ones that write build a new backend
 * for each row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/keyring/chunk_manifest.h"
#include "services/keyring/keyring_secret_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_credential_backend.h"

namespace korvelt {
namespace {

using testing_support::LogCapture;
using testing_support::MemoryCredentialBackend;
using Op = MemoryCredentialBackend::Operation;

// Held as a std::string so that the tables can append count and total lines with +.
const std::string kHeader(kChunkManifestHeader);

// Bytes that differ at every position, so a misplaced chunk shows.
std::string value_of(std::size_t size, char seed = 'a') {
  // The pattern repeats every 23 bytes and 2400 % 23 is 8, so with seed 'a' chunk 0 starts with
  // 'a', chunk 1 with 'i' and chunk 2 with 'q'. Swapped chunks therefore change the value.
  std::string value(size, '\0');
  for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>(seed + static_cast<char>(i % 23));
  return value;
}

std::string target(std::string_view account) { return std::string(account) + ".Korvelt"; }
// The suffix belongs to the account and precedes the service: chunk 1 of "acct" is
// "acct#c1.Korvelt".
std::string chunk_target(std::string_view account, int index) {
  return std::string(account) + "#c" + std::to_string(index) + ".Korvelt";
}

class KeyringSecretStoreTest : public ::testing::Test {
 protected:
  // These shorthands build the reference with secret_ref, which supplies the service the store
  // expects. A test for another service has to call store directly.
  Result<void> set(std::string_view account, std::string_view value) { return store.set(secret_ref(std::string(account)), value); }
  Result<std::string> get(std::string_view account) { return store.get(secret_ref(std::string(account))); }
  Result<void> remove(std::string_view account) { return store.remove(secret_ref(std::string(account))); }
  bool exists(std::string_view account) { return store.exists(secret_ref(std::string(account))); }

  // Shared with store, so a test can plant, erase or inspect entries behind the store's back. It
  // is declared first because store's initialiser uses it.
  std::shared_ptr<MemoryCredentialBackend> backend = std::make_shared<MemoryCredentialBackend>();
  KeyringSecretStore store{"Korvelt", backend};
};

TEST_F(KeyringSecretStoreTest, StoresShortValuesWholeAndLongOnesAsChunksBehindAManifest) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> chunks;  // empty: one plain entry
    const char* why;
  };
  const Case cases[] = {
      {1, {}, "the smallest value is one entry"},
      {2400, {}, "exactly one chunk's worth still fits one entry"},
      {2401, {2400, 1}, "one byte more needs two chunks"},
      {4801, {2400, 2400, 1}, "the last chunk holds the rest"},
      {5000, {2400, 2400, 200}, "5000 bytes: chunks of 2400, 2400 and 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new backend per row keeps targets() down to the entries this row wrote.
    auto shared = std::make_shared<MemoryCredentialBackend>();
    KeyringSecretStore local("Korvelt", shared);
    const std::string value = value_of(c.size);
    ASSERT_TRUE(local.set(secret_ref("acct"), value));
    if (c.chunks.empty()) {
      EXPECT_EQ(shared->targets(), std::vector<std::string>{target("acct")});
      EXPECT_EQ(shared->bytes_of(target("acct")), value);
    } else {
      // For 5000 bytes the manifest is the header followed by "3\n5000\n".
      EXPECT_EQ(shared->bytes_of(target("acct")),
                kHeader + std::to_string(c.chunks.size()) + "\n" + std::to_string(c.size) + "\n");
      // One entry per chunk plus the manifest.
      EXPECT_EQ(shared->targets().size(), c.chunks.size() + 1);
      for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        EXPECT_EQ(shared->bytes_of(chunk_target("acct", static_cast<int>(i)))->size(), c.chunks[i]);
      }
    }
    EXPECT_EQ(local.get(secret_ref("acct")), value);
    EXPECT_TRUE(local.exists(secret_ref("acct")));
  }
}

TEST_F(KeyringSecretStoreTest, ChunkBoundariesMayFallInsideACharacter) {
  std::string value;
  while (value.size() < 5000) value += "\xC3\xA9";  // é, two bytes
  value += "x";                                     // 2400 is even, so shift to split one
  value = "x" + value;
  // The leading "x" puts each two-byte character at an odd offset, so one occupies bytes 2399 and
  // 2400 and is cut between chunks 0 and 1. Neither chunk is valid UTF-8 alone, so text checks
  // cannot be made per chunk.
  ASSERT_TRUE(set("acct", value));
  EXPECT_EQ(get("acct"), value);
}

TEST_F(KeyringSecretStoreTest, ReplacingAValueLeavesNoChunksItNoLongerUses) {
  struct Case {
    std::size_t before, after;
    const char* why;
  };
  const Case cases[] = {
      {5000, 10, "a short value over a chunked one"},
      {9000, 2500, "fewer chunks over more"},
      {10, 5000, "a chunked value over a short one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto shared = std::make_shared<MemoryCredentialBackend>();
    KeyringSecretStore local("Korvelt", shared);
    // The two values use different seeds, so a chunk left from the first would show in the second.
    ASSERT_TRUE(local.set(secret_ref("acct"), value_of(c.before, 'a')));
    ASSERT_TRUE(local.set(secret_ref("acct"), value_of(c.after, 'b')));
    EXPECT_EQ(local.get(secret_ref("acct")), value_of(c.after, 'b'));
    // Division rounded up: 2500 gives 4899 / 2400 = 2 chunks and 5000 gives 7399 / 2400 = 3. A
    // value of 10 bytes has none. The entry under the account itself is added below, so going from
    // 9000 to 2500 bytes takes the backend from five entries to three.
    const std::size_t chunks = c.after > 2400 ? (c.after + 2399) / 2400 : 0;
    EXPECT_EQ(shared->targets().size(), chunks + 1);
  }
}

TEST_F(KeyringSecretStoreTest, AnEmptyValueIsRefusedAndTheOldOneStays) {
  ASSERT_TRUE(set("acct", "old"));
  auto result = set("acct", "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::keychain("Refusing to store an empty secret."));
  // The refusal must come before anything is written or deleted.
  EXPECT_EQ(get("acct"), "old");
}

TEST_F(KeyringSecretStoreTest, AnAccountNeverSetIsNotFoundAndDeletesCleanly) {
  auto value = get("never");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), (AppError{error_code::kNotFound, "Keychain entry was not found."}));
  EXPECT_FALSE(exists("never"));
  // Deleting what is not there succeeds, although reading it is an error.
  EXPECT_TRUE(remove("never"));
}

TEST_F(KeyringSecretStoreTest, AChunkRemovedByHandMakesTheValueNotFound) {
  ASSERT_TRUE(set("acct", value_of(5000)));
  backend->erase(chunk_target("acct", 1));
  // Forgets the writes made by set, which include chunk 2; otherwise the loop at the end would
  // find them.
  backend->clear_calls();
  auto value = get("acct");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().code, std::string_view(error_code::kNotFound));
  EXPECT_EQ(value.error().message, "Keychain entry was not found.");
  EXPECT_FALSE(exists("acct"));
  // Reading stopped at the missing chunk.
  for (const auto& call : backend->calls()) EXPECT_NE(call.target, chunk_target("acct", 2));
}

TEST(ChunkManifestTest, ReadsOnlyWellFormedCountLines) {
  struct Case {
    std::string bytes;
    // Empty when the bytes are no manifest at all. An empty total alone still leaves a manifest,
    // one that get later rejects as corrupt.
    std::optional<std::uint64_t> count;
    std::optional<std::uint64_t> total;
    const char* why;
  };
  // The parser judges form, not plausibility: 2^64 - 1 is accepted, while one more overflows and
  // is refused. Limits on the count are for the reader to apply.
  const Case cases[] = {
      {kHeader + "3\n5000\n", 3, 5000, "the written form"},
      {kHeader + "+3\r\n5000\r\n", 3, 5000, "a leading plus and CR LF endings"},
      {kHeader + "3", 3, std::nullopt, "a count line without line feed, no total"},
      {kHeader + "18446744073709551615\n1\n", 18446744073709551615ull, 1, "the largest 64-bit count"},
      {kHeader + "18446744073709551616\n", std::nullopt, std::nullopt, "a count beyond 64 bits"},
      {kHeader + "0\n1\n", std::nullopt, std::nullopt, "a zero count"},
      {kHeader + "\n1\n", std::nullopt, std::nullopt, "an empty count line"},
      {kHeader + "-1\n", std::nullopt, std::nullopt, "a negative count"},
      {kHeader + " 3\n", std::nullopt, std::nullopt, "a space before the count"},
      {kHeader + "three\n", std::nullopt, std::nullopt, "not a number"},
      {kHeader + "3\r", std::nullopt, std::nullopt, "a CR that ends no line"},
      {kHeader, std::nullopt, std::nullopt, "nothing after the header"},
      {kHeader + "3\n\xFF\n", std::nullopt, std::nullopt, "bytes after the header that are not UTF-8"},
      {"korvelt/v1/chunked", std::nullopt, std::nullopt, "shorter than the header line"},
      {"KORVELT/v1/chunked\n3\n", std::nullopt, std::nullopt, "the header compares exactly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto manifest = parse_chunk_manifest(c.bytes);
    // Has to be an ASSERT: the lines below dereference both optionals.
    ASSERT_EQ(manifest.has_value(), c.count.has_value());
    if (!manifest) continue;
    EXPECT_EQ(manifest->count, *c.count);
    EXPECT_EQ(manifest->total, c.total);
  }
}

TEST_F(KeyringSecretStoreTest, StoredBytesThatAreNoManifestReadAsThemselves) {
  for (const std::string& bytes : {kHeader + "0\n", kHeader + "\n", kHeader + "-2\n", kHeader + "x\n",
                                   std::string("short")}) {
    // Planted directly, since set would wrap some other layouts in a manifest. With no usable
    // count of at least 1, the bytes are returned as a plain value and not reported as damage.
    backend->put(target("acct"), bytes);
    EXPECT_EQ(get("acct"), bytes);
  }
}

TEST_F(KeyringSecretStoreTest, AValueThatLooksLikeAManifestIsStoredChunkedAndReadsBackExactly) {
  // Stored as a plain entry, this would later be read as a manifest for three chunks that do not
  // exist.
  const std::string look_alike = kHeader + "3\n5000\n";
  ASSERT_TRUE(set("acct", look_alike));
  // The value is far below 2400 bytes but still goes behind a manifest, with a count of 1, so the
  // account's entry is unambiguous.
  EXPECT_EQ(backend->bytes_of(target("acct")), kHeader + "1\n" + std::to_string(look_alike.size()) + "\n");
  EXPECT_EQ(backend->bytes_of(chunk_target("acct", 0)), look_alike);
  EXPECT_EQ(get("acct"), look_alike);
  ASSERT_TRUE(remove("acct"));
  EXPECT_TRUE(backend->targets().empty());
}

TEST_F(KeyringSecretStoreTest, AManifestLookAlikeCannotHangOrCorrupt) {
  // Damage is a keychain error, distinct from the not-found error for a missing chunk.
  const AppError corrupt = AppError::keychain("Could not read secret: Chunked secret does not match its manifest");
  struct Case {
    std::string manifest;
    std::vector<std::string> chunks;
    const char* why;
  };
  // In the second row the chunks add up to 2500 bytes against a total of 4800; in the third, 6
  // bytes exceed a total of 5. Neither may be returned cut short or padded.
  const Case cases[] = {
      {kHeader + "99999999999999\n1\n", {"x"}, "a count far beyond the size limit"},
      {kHeader + "2\n4800\n", {value_of(2400), value_of(100)}, "chunks shorter than the total"},
      {kHeader + "1\n5\n", {"123456"}, "a chunk longer than the total"},
      {kHeader + "1\n", {"x"}, "no total line"},
      {kHeader + "1\nlots\n", {"x"}, "a total that is no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto shared = std::make_shared<MemoryCredentialBackend>();
    KeyringSecretStore local("Korvelt", shared);
    shared->put(target("acct"), c.manifest);
    for (std::size_t i = 0; i < c.chunks.size(); ++i) shared->put(chunk_target("acct", static_cast<int>(i)), c.chunks[i]);
    auto value = local.get(secret_ref("acct"));
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), corrupt);
    EXPECT_FALSE(local.exists(secret_ref("acct")));
    // Deleting has to work even when reading cannot, or a damaged account could not be cleared.
    ASSERT_TRUE(local.remove(secret_ref("acct")));
    EXPECT_TRUE(shared->targets().empty());
    // The bound follows kMaxChunkCount and not the count in the manifest, so a loop driven by
    // 99999999999999 would break it.
    EXPECT_LE(shared->calls().size(), 4 * (kMaxChunkCount + 2));
  }
}

TEST_F(KeyringSecretStoreTest, AFailedWriteLeavesTheOldValueReadable) {
  const auto boom = CredentialFailure::platform_failure("boom");
  struct Case {
    std::size_t before;  // 0: nothing stored
    std::size_t after;
    std::string failing_target;
    const char* why;
  };
  // Old and new values share chunk names. Going from 5000 to 7300 bytes, a chunk already
  // overwritten when "#c1" fails has to get its old bytes back. Going from 7300 to 2500, old
  // chunks 2 and 3 must still exist after the manifest write fails.
  const Case cases[] = {
      {0, 5000, chunk_target("acct", 1), "a new chunked value: written chunks are removed"},
      {10, 5000, chunk_target("acct", 2), "a plain value under a failed chunked write"},
      {10, 5000, target("acct"), "a plain value under a failed manifest write"},
      {5000, 7300, chunk_target("acct", 1), "a chunked value under a failed chunk write"},
      {7300, 2500, target("acct"), "a chunked value under a failed manifest write"},
      {5000, 10, target("acct"), "a chunked value under a failed plain write"},
      {10, 20, target("acct"), "a plain value under a failed plain write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto shared = std::make_shared<MemoryCredentialBackend>();
    KeyringSecretStore local("Korvelt", shared);
    if (c.before > 0) {
      ASSERT_TRUE(local.set(secret_ref("acct"), value_of(c.before, 'a')));
    }
    // Taken before the failure is injected, to compare the complete set of entries afterwards.
    const auto stored_before = shared->targets();
    shared->inject(Op::kWrite, c.failing_target, boom);
    auto result = local.set(secret_ref("acct"), value_of(c.after, 'b'));
    ASSERT_FALSE(result);
    // The caller sees the write that failed, not anything about the undoing.
    EXPECT_EQ(result.error(), AppError::keychain("Could not store secret: Platform secure storage failure: boom"));
    if (c.before > 0) {
      EXPECT_EQ(local.get(secret_ref("acct")), value_of(c.before, 'a'));
    } else {
      EXPECT_FALSE(local.exists(secret_ref("acct")));
    }
    // Equal targets show both that no old entry was lost and that no new chunk stayed behind.
    EXPECT_EQ(shared->targets(), stored_before);
  }
}

TEST_F(KeyringSecretStoreTest, AnAccountWhoseChunksCannotBeAddressedKeepsItsValue) {
  const std::string account(511, 'k');  // fits the user limit; "#c0" does not
  ASSERT_TRUE(set(account, "old"));
  // 2401 bytes need chunks, and 511 + 3 gives a chunk account of 514 bytes, one over the limit.
  // The old value, being a single entry, was within it.
  auto result = set(account, value_of(2401));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            AppError::keychain("Keychain is unavailable: Attribute 'user' is longer than platform limit of 513 chars"));
  EXPECT_EQ(get(account), "old");
}

TEST_F(KeyringSecretStoreTest, FailedWritesAreLoggedWithTheirLengthOnly) {
  LogCapture capture;
  backend->inject(Op::kWrite, "", CredentialFailure::no_storage_access("bus gone"));
  ASSERT_FALSE(set("acct", "hunter2-secret"));
  const auto lines = capture.matching("keyring set_secret failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Couldn't access platform secure storage: bus gone"), std::string::npos);
  // "hunter2-secret" is 14 bytes long.
  EXPECT_NE(lines[0].find("len=14"), std::string::npos);
  // Looks at every captured line, not just the matching one, so neither the value nor the account
  // may appear in other messages either.
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find("acct"), std::string::npos);
  }
}

TEST_F(KeyringSecretStoreTest, AServiceOtherThanTheStoresIsRefusedWithoutTouchingTheKeyring) {
  // Differs from the store's "Korvelt" in case alone, so the comparison has to be exact.
  const SecretRef other{"korvelt", "acct"};
  const AppError mismatch = AppError::keychain("Keyring service mismatch.");
  EXPECT_EQ(store.set(other, "x").error(), mismatch);
  EXPECT_EQ(store.get(other).error(), mismatch);
  EXPECT_EQ(store.remove(other).error(), mismatch);
  // exists returns a plain bool, so the mismatch can only show as false.
  EXPECT_FALSE(store.exists(other));
  EXPECT_TRUE(backend->calls().empty());
}

TEST_F(KeyringSecretStoreTest, AddressesAndValuesOutsideTheLimitsAreRefused) {
  LogCapture capture;
  struct Case {
    std::string account;
    std::string message;
    const char* why;
  };
  // The NUL row passes its length, 8, because building the string from the literal alone would
  // stop at "nul" and test a valid account.
  const Case cases[] = {
      {std::string(514, 'a'), "Keychain is unavailable: Attribute 'user' is longer than platform limit of 513 chars",
       "an account of 514 bytes"},
      {"bad\xFFname", "Keychain is unavailable: Data is not UTF-8 encoded", "an account that is not UTF-8"},
      {std::string("nul\0name", 8), "Keychain is unavailable: Attribute user is invalid: cannot contain NUL characters",
       "a NUL would cut the account short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // All three operations give the same message, without a "Could not store" or "Could not read"
    // prefix, since the address is refused before the operation itself.
    EXPECT_EQ(set(c.account, "x").error(), AppError::keychain(c.message));
    EXPECT_EQ(get(c.account).error(), AppError::keychain(c.message));
    EXPECT_EQ(remove(c.account).error(), AppError::keychain(c.message));
    EXPECT_FALSE(exists(c.account));
  }
  EXPECT_FALSE(capture.matching("keyring entry construction failed").empty());
  // 513 bytes is the last accepted length, so the limit is inclusive.
  EXPECT_TRUE(set(std::string(513, 'a'), "x"));
  EXPECT_EQ(set("acct", value_of(kMaxSecretBytes + 1)).error(),
            AppError::keychain("Could not store secret: Attribute 'secret' is longer than platform limit of 65536 chars"));
  // The largest value, 65536 bytes, takes 28 chunks: 27 of 2400 and a last one of 736.
  EXPECT_TRUE(set("acct", value_of(kMaxSecretBytes)));
  EXPECT_EQ(get("acct"), value_of(kMaxSecretBytes));
}

TEST_F(KeyringSecretStoreTest, DeletingAPlainValueAlsoClearsLeftoverChunks) {
  ASSERT_TRUE(set("acct", "plain"));
  // A plain value has no manifest to tell how many chunks to delete, so remove sweeps a fixed
  // range of low indexes. Index 3 lies inside it and index 9 outside, which is why the latter
  // survives.
  backend->put(chunk_target("acct", 3), "left over");
  backend->put(chunk_target("acct", 9), "beyond the sweep");
  ASSERT_TRUE(remove("acct"));
  EXPECT_EQ(backend->targets(), std::vector<std::string>{chunk_target("acct", 9)});
}

TEST_F(KeyringSecretStoreTest, AFailedChunkDeleteKeepsTheManifest) {
  ASSERT_TRUE(set("acct", value_of(5000)));
  backend->inject(Op::kRemove, chunk_target("acct", 1), CredentialFailure::platform_failure("locked"));
  auto result = remove("acct");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::keychain("Could not delete secret: Platform secure storage failure: locked"));
  // The manifest must go last: it records how many chunks there are, and a retry needs that count
  // to find the rest.
  EXPECT_TRUE(backend->bytes_of(target("acct")).has_value());
  // The injected failure was used up by the first attempt. The retry also has to accept chunks
  // that attempt may already have deleted.
  ASSERT_TRUE(remove("acct"));
  EXPECT_TRUE(backend->targets().empty());
}

TEST_F(KeyringSecretStoreTest, ReadFailuresCarryTheCredentialLayersDescription) {
  struct Case {
    CredentialFailure failure;
    std::string message;
  };
  const Case cases[] = {
      {CredentialFailure::platform_failure("x"), "Could not read secret: Platform secure storage failure: x"},
      {CredentialFailure::no_storage_access("y"), "Could not read secret: Couldn't access platform secure storage: y"},
  };
  // With a value in place, the errors below can only come from the injected failures and not from
  // a missing entry.
  ASSERT_TRUE(set("acct", "value"));
  for (const auto& c : cases) {
    // Injected anew for each row, as a failure is spent by the read that meets it.
    backend->inject(Op::kRead, target("acct"), c.failure);
    EXPECT_EQ(get("acct").error(), AppError::keychain(c.message));
  }
}

}  // namespace
}  // namespace korvelt
