/*
 * Checks the known-hosts store against the database behind the fixture's pool(). Entries go in
 * through known_hosts_check_and_record, and the results are read back both through the
 * repository's own queries and with direct counts. Address and fingerprint together decide whether
 * a key is already known; the id a caller offers does not.
 */
#include <gtest/gtest.h>

#include "storage/repositories/known_hosts_repository.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using KnownHostsRepositoryTest = testing_support::StoreTest;

KnownHostEntry entry(const std::string& id, const std::string& address, const std::string& fingerprint,
                     std::int64_t seen_at) {
  return {id, address, "ssh-ed25519", fingerprint, "ed25519", seen_at};
}

TEST_F(KnownHostsRepositoryTest, RecordingAStoredKeyOnlyMovesItsLastSeenTime) {
  auto first = known_hosts_check_and_record(pool(), entry("id-1", "web:22", "SHA256:a", 100));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first_seen_at, 100);
  EXPECT_EQ(first->last_seen_at, 100);

  // The offered id-2 is dropped because web:22 with SHA256:a is already stored. The row keeps id-1
  // and its first time of 100, and only the last time moves, from 100 to 250.
  auto again = known_hosts_check_and_record(pool(), entry("id-2", "web:22", "SHA256:a", 250));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, "id-1");
  EXPECT_EQ(again->first_seen_at, 100);
  EXPECT_EQ(again->last_seen_at, 250);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM known_hosts"), 1);
  EXPECT_EQ(count("SELECT last_seen_at AS n FROM known_hosts"), 250);
}

TEST_F(KnownHostsRepositoryTest, AddressesCompareWholeAndANewFingerprintAddsARow) {
  // The times run against the insertion order, so the listing below (b at 300, c at 200, a at 100)
  // can come only from sorting by last-seen time, newest first.
  ASSERT_TRUE(known_hosts_check_and_record(pool(), entry("a", "web:22", "SHA256:a", 100)));
  ASSERT_TRUE(known_hosts_check_and_record(pool(), entry("b", "web:22", "SHA256:b", 300)));
  ASSERT_TRUE(known_hosts_check_and_record(pool(), entry("c", "10.0.0.5:22", "SHA256:a", 200)));

  auto web = find_known_hosts_by_address(pool(), "web:22");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->size(), 2u);
  // An address that differs in case is a successful lookup with no rows, not an error.
  auto other = find_known_hosts_by_address(pool(), "WEB:22");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());

  auto all = list_known_hosts(pool());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, "b");
  EXPECT_EQ((*all)[1].id, "c");
  EXPECT_EQ((*all)[2].id, "a");
}

TEST_F(KnownHostsRepositoryTest, RemovesByIdOnce) {
  ASSERT_TRUE(known_hosts_check_and_record(pool(), entry("a", "web:22", "SHA256:a", 100)));
  EXPECT_TRUE(remove_known_host(pool(), "a"));
  EXPECT_EQ(remove_known_host(pool(), "a").error(), AppError::not_found("Known host"));
  auto empty = list_known_hosts(pool());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace korvelt
