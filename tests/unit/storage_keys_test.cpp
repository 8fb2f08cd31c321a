/*
 * Checks how SSH keys are stored, found, renamed and deleted, and when a host that names a key
 * prevents its deletion. Deleting works either through the pool, where the call takes its turn
 * among writers, or on the connection of a transaction the caller already holds. Both ways give
 * the same conflict error for a key in use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "storage/repositories/keys_repository.h"
#include "storage/repositories/repository_common.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using KeysRepositoryTest = testing_support::StoreTest;

// Shared by the pool and transaction tests, which must report the same text.
const AppError kKeyInUse = AppError::conflict(
    "This key is still assigned to a host. Change that host to another key first, or re-import the private key to "
    "restore it.");

// Keys made here differ only in id, fingerprint, time and account. The last field,
// keychain_available, is false, so a true value after the insert must come from reading the row
// and not from echoing the input.
SshKey new_key(const std::string& id, const std::string& fingerprint, std::int64_t created_at = 100) {
  return SshKey{id,          "laptop",   fingerprint, KeyAlgorithm::kEcdsa, "ecdsa-sha2-nistp256 AAAA",
                "key:" + id, created_at, false};
}

TEST_F(KeysRepositoryTest, InsertedKeysReadBackWhole) {
  auto stored = insert_key(pool(), new_key("k1", "SHA256:abc"));
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->id, "k1");
  EXPECT_EQ(stored->algorithm, KeyAlgorithm::kEcdsa);
  EXPECT_EQ(stored->keychain_account, "key:k1");
  EXPECT_EQ(stored->created_at, 100);
  EXPECT_TRUE(stored->keychain_available);  // a row read back always counts as present
  EXPECT_EQ(text("SELECT algorithm AS v FROM keys"), "ecdsa");

  // A new id does not help: the insert is refused because the key's details are already stored.
  auto again = insert_key(pool(), new_key("k2", "SHA256:abc"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), AppError::conflict("A record with those details already exists."));
}

TEST_F(KeysRepositoryTest, ListsNewestFirstAndAnEmptyTableAsAnEmptyList) {
  auto empty = list_keys(pool());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Inserted in mixed order, so neither insertion order nor its reverse matches newest first.
  insert_key_row("old", 100);
  insert_key_row("new", 300);
  insert_key_row("mid", 200);
  auto keys = list_keys(pool());
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[0].id, "new");
  EXPECT_EQ((*keys)[1].id, "mid");
  EXPECT_EQ((*keys)[2].id, "old");
}

TEST_F(KeysRepositoryTest, AnUnknownAlgorithmFailsTheKeyAndTheWholeList) {
  insert_key_row("good", 100);
  insert_key_row("dsa", 200, "dsa");
  // An unknown algorithm keeps its validation error in both the single read and the listing,
  // unlike a bad host row, which reads as a database error.
  const AppError unknown = AppError::validation("Unknown key algorithm.");
  EXPECT_EQ(list_keys(pool()).error(), unknown);
  EXPECT_EQ(get_key(pool(), "dsa").error(), unknown);
  EXPECT_TRUE(get_key(pool(), "good"));
}

TEST_F(KeysRepositoryTest, FindsByExactFingerprint) {
  insert_key_row("k1");
  auto found = find_key_by_fingerprint(pool(), "SHA256:k1");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, "k1");
  auto other_case = find_key_by_fingerprint(pool(), "sha256:k1");
  // No match is a successful result holding an empty optional. The lookup is case-sensitive.
  ASSERT_TRUE(other_case);
  EXPECT_FALSE(*other_case);
}

TEST_F(KeysRepositoryTest, RenamesAndReportsMissingKeys) {
  insert_key_row("k1");
  insert_key_row("k2");
  auto renamed = rename_key(pool(), "k1", "key k2");  // names need not be unique
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "key k2");
  EXPECT_TRUE(rename_key(pool(), "k1", "key k2"));  // the same name again
  const AppError missing = AppError::not_found("Key");
  EXPECT_EQ(rename_key(pool(), "nope", "x").error(), missing);
  EXPECT_EQ(get_key(pool(), "nope").error(), missing);
  EXPECT_EQ(delete_key(pool(), "nope").error(), missing);
}

TEST_F(KeysRepositoryTest, HostLabelsOfAKeyIgnoreAsciiCaseInTheirOrder) {
  insert_key_row("k1");
  // The login methods differ on purpose: a host is listed if it names the key, whether or not it
  // logs in with it. h4 names no key and is left out.
  insert_host("h1", "gamma", "key", "k1");
  insert_host("h2", "alpha", "password", "k1");
  insert_host("h3", "Beta", "agent", "k1");
  insert_host("h4", "delta");
  auto labels = list_key_host_labels(pool(), "k1");
  ASSERT_TRUE(labels);
  EXPECT_EQ(*labels, (std::vector<std::string>{"alpha", "Beta", "gamma"}));
}

TEST_F(KeysRepositoryTest, DeletingAKeyAHostStillLogsInWithFailsOnTheHostsCheck) {
  insert_key_row("used");
  insert_key_row("named");
  insert_host("h1", "web", "key", "used");
  insert_host("h2", "db", "password", "named");

  // The refusal depends on the login method. h1 logs in with its key, so nothing changes; h2 uses
  // a password, so its key can go and its key_id becomes null.
  EXPECT_EQ(delete_key(pool(), "used").error(), kKeyInUse);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM keys WHERE id = 'used'"), 1);
  EXPECT_EQ(text("SELECT key_id AS v FROM hosts WHERE id = 'h1'"), "used");

  ASSERT_TRUE(delete_key(pool(), "named"));
  EXPECT_EQ(text("SELECT key_id AS v FROM hosts WHERE id = 'h2'"), std::nullopt);
}

// A delete through the pool is a write: it waits for the turn another writer holds, up to
// the pool's limit, instead of writing beside it.
TEST_F(KeysRepositoryTest, ADeleteThroughThePoolWaitsForTheWriteTurn) {
  using namespace std::chrono_literals;
  insert_key_row("k1");
  // Opens a second pool on the same directory with a short wait of 100 ms, so the blocked delete
  // gives up quickly.
  auto state = open_database(dir(), embedded_migrations(), {.acquire_timeout = 100ms});
  ASSERT_TRUE(state) << state.error().message;
  std::promise<void> held;
  std::promise<void> release;
  // The async policy is needed: a deferred task would not start before get(), and the wait on held
  // would never end.
  auto holder = std::async(std::launch::async, [&] {
    auto turn = state->pool.write_turn();
    held.set_value();
    // The turn lives in this lambda, so it stays taken until release is signalled.
    release.get_future().wait();
    return turn.has_value();
  });
  // The delete must not start until the other thread has asked for the turn, otherwise it could
  // get in first.
  held.get_future().wait();
  auto deleted = delete_key(state->pool, "k1");
  // Released before the checks, since holder.get() would otherwise wait forever.
  release.set_value();
  EXPECT_TRUE(holder.get());
  EXPECT_FALSE(deleted) << "the delete wrote while another writer held the turn";
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM keys WHERE id = 'k1'"), 1);
  // The same delete succeeds once the turn is free, so the earlier failure came from waiting.
  EXPECT_TRUE(delete_key(state->pool, "k1"));
  state->pool.close();
}

// The keys command loads the row, checks the hosts and deletes inside one transaction,
// and removes the secret only after the commit.
TEST_F(KeysRepositoryTest, TheDeleteCanRunInsideOneTransaction) {
  insert_key_row("k1");
  insert_key_row("k2");
  insert_host("h1", "web", "key", "k2");
  {
    auto transaction = begin_transaction(pool());
    ASSERT_TRUE(transaction);
    // The reads and the delete all use the transaction's connection, so they belong to one unit
    // that the commit makes permanent.
    auto key = get_key(transaction->connection(), "k1");
    ASSERT_TRUE(key);
    auto labels = list_key_host_labels(transaction->connection(), "k1");
    ASSERT_TRUE(labels && labels->empty());
    ASSERT_TRUE(delete_key(transaction->connection(), "k1"));
    ASSERT_TRUE(commit(*transaction));
  }
  {
    auto transaction = begin_transaction(pool());
    ASSERT_TRUE(transaction);
    // The conflict is also reported inside a transaction. This scope ends without a commit, so k2
    // is the one key left.
    EXPECT_EQ(delete_key(transaction->connection(), "k2").error(), kKeyInUse);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM keys"), 1);
}

}  // namespace
}  // namespace korvelt
