/*
 * Feeds the live output batcher pieces of output at chosen times and checks which chunks come out.
 * take adds text to one stream and may return a chunk, due hands over what has grown old without
 * new text, and finish empties what is left. Each time is an offset from a t0 given to the
 * constructor, so the tests never sleep and do not depend on the speed of the machine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/deploy/live_output.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;
using Clock = LiveOutputBatcher::Clock;

TEST(LiveOutputBatcher, ShortLinesGoOutIn2048ByteOr150MsBatchesAndTheRestAtTheEnd) {
  const Clock::time_point t0 = Clock::now();
  LiveOutputBatcher batcher(t0);
  std::vector<LiveChunk> sent;
  std::string all;
  // 2,000 short lines read one by one within a few milliseconds.
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    all += line;
    // The last line arrives about 2 ms after t0, far below the batch age, so size alone triggers
    // these chunks.
    if (auto chunk = batcher.take("stdout", line, t0 + std::chrono::microseconds(i))) sent.push_back(*chunk);
  }
  for (auto& rest : batcher.finish()) sent.push_back(rest);
  std::string joined;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].stream, "stdout");
    // The last chunk may be short, because finish sends what is left whatever its size.
    if (i + 1 < sent.size()) {
      EXPECT_GE(sent[i].text.size(), kLiveBatchBytes);
    }
    joined += sent[i].text;
  }
  EXPECT_EQ(joined, all);
  // The lines add up to 18,890 bytes, which allows 9 or 10 chunks. A line has at most 10 bytes, so
  // a batch overshoots its limit by less than the 16 allowed below.
  EXPECT_LE(sent.size(), all.size() / kLiveBatchBytes + 1);
  EXPECT_GE(sent.size(), all.size() / (kLiveBatchBytes + 16));
}

TEST(LiveOutputBatcher, AQuietStreamIsForwardedOnceItsBatchIsOldAndStreamsKeepTheirOwnBatches) {
  const Clock::time_point t0 = Clock::now();
  LiveOutputBatcher batcher(t0);
  EXPECT_FALSE(batcher.take("stdout", "compiling\n", t0 + 10ms));
  EXPECT_FALSE(batcher.take("stderr", "warning\n", t0 + 20ms));
  const auto late = batcher.take("stdout", "linking\n", t0 + 160ms);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->text, "compiling\nlinking\n");
  // The age counts from the stream's own last forward: stdout starts over, stderr does not.
  EXPECT_FALSE(batcher.take("stdout", "more\n", t0 + 200ms));
  // stdout was forwarded 40 ms ago, but stderr has waited 200 ms since t0.
  const auto err = batcher.take("stderr", "again\n", t0 + 200ms);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->stream, "stderr");
  EXPECT_EQ(err->text, "warning\nagain\n");
  const auto rest = batcher.finish();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].text, "more\n");
}

TEST(LiveOutputBatcher, ALineBeforeASilenceGoesOutOnTheTimerWithoutNewData) {
  const Clock::time_point t0 = Clock::now();
  LiveOutputBatcher batcher(t0);
  EXPECT_FALSE(batcher.take("stdout", "Building\u2026\n", t0 + 10ms));
  EXPECT_TRUE(batcher.due(t0 + 100ms).empty()) << "younger than a batch";
  // The child loop wakes every 50 ms: the wake after the batch age sends the line.
  const auto sent = batcher.due(t0 + 200ms);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].stream, "stdout");
  EXPECT_EQ(sent[0].text, "Building\u2026\n");
  EXPECT_TRUE(batcher.due(t0 + 5s).empty()) << "nothing is sent twice";
  // A partial line still waits for its end, timer or not.
  EXPECT_FALSE(batcher.take("stderr", "half", t0 + 5s));
  EXPECT_TRUE(batcher.due(t0 + 6s).empty());
  const auto rest = batcher.finish();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].text, "half");
}

TEST(LiveOutputBatcher, BatchesAreRedactedAndAPartialLineWaitsForTheNextBatch) {
  const Clock::time_point t0 = Clock::now();
  LiveOutputBatcher batcher(t0);
  // 200 ms is past the batch age, yet an unfinished line is held back.
  EXPECT_FALSE(batcher.take("stdout", "DB_PASS", t0 + 200ms)) << "nothing whole to send yet";
  // The two halves are joined before redaction; on its own, neither shows both the full name and
  // its value.
  const auto sent = batcher.take("stdout", "WORD=hunter2\nnext", t0 + 210ms);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->text, "DB_PASSWORD=[REDACTED]\n");
  const auto rest = batcher.finish();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].text, "next");
}

TEST(LiveOutputBatcher, UnbatchedEveryCompletedLineGoesOutAtOnce) {
  const Clock::time_point t0 = Clock::now();
  LiveOutputBatcher batcher(t0, false);
  const auto first = batcher.take("stdout", "started\nhalf", t0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "started\n");
  // Without batching a line still needs its newline: "half line" has none yet.
  EXPECT_FALSE(batcher.take("stdout", " line", t0));
}

}  // namespace
}  // namespace korvelt
