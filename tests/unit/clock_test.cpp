/*
 * Tests the clock helpers from two sides. Fixed time points passed to the `_at` functions give
 * exactly predictable seconds and ids, while ids and UUIDs made from the live functions are
 * checked by uniqueness and shape.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/clock.h"

namespace korvelt {
namespace {

using namespace std::chrono;

// The cast cuts to the tick of system_clock: 7ns survives where a tick is one nanosecond, but
// would become 0 with a coarser one.
WallTime at(nanoseconds since_epoch) { return WallTime(duration_cast<system_clock::duration>(since_epoch)); }

TEST(ClockTest, UnixSecondsCutTheFraction) {
  EXPECT_EQ(unix_seconds_at(at(1'700'000'000'900'000'000ns)).value(), 1'700'000'000);
  EXPECT_EQ(unix_seconds_at(at(0ns)).value(), 0);
}

TEST(ClockTest, ClockBeforeTheEpochIsSetupError) {
  const auto result = unix_seconds_at(at(-1s));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::setup("The system clock is set before the Unix epoch."));
  // Unlike the seconds, the id reports no error: a time before the epoch gives the number 0.
  EXPECT_EQ(make_timestamp_id_at("host", at(-5s)), "host_0");
}

TEST(ClockTest, TimestampIdIsPrefixAndNanoseconds) {
  EXPECT_EQ(make_timestamp_id_at("host", at(1'700'000'000'500'000'000ns)), "host_1700000000500000000");
  EXPECT_EQ(make_timestamp_id_at("snippet", at(7ns)), "snippet_7");
}

TEST(ClockTest, TimestampIdsNeverRepeatAcrossThreads) {
  // Two hosts created within one clock tick must not collide on the primary key.
  std::vector<std::vector<std::string>> batches(4);
  std::vector<std::thread> threads;
  for (auto& batch : batches) {
    threads.emplace_back([&batch] {
      for (int i = 0; i < 2000; ++i) batch.push_back(make_timestamp_id("host"));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> unique;
  for (const auto& batch : batches) unique.insert(batch.begin(), batch.end());
  EXPECT_EQ(unique.size(), 8000u);
}

TEST(ClockTest, UuidsAreLowerCaseVersionFour) {
  const std::string id = new_uuid();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[14], '4');
  // Index 19 holds the variant digit, whose top two bits are 10, which leaves 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
  EXPECT_NE(new_uuid(), id);
  EXPECT_TRUE(new_prefixed_id("run").starts_with("run_"));
}

}  // namespace
}  // namespace korvelt
