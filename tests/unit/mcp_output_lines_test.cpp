/*
 * Checks the buffer between a thread that appends output in chunks and a reader that takes it line
 * by line, each time with a deadline. append holds the writer back while too much is unread, and
 * next_line returns a line with its line feed or the reason there is none. After end the remaining
 * text is still delivered, while abandon drops it and releases a waiting writer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "services/mcp/output_lines.h"

namespace korvelt::mcp {
namespace {

using Clock = OutputLines::Clock;

TEST(McpOutputLines, LinesAreCutWhereverTheChunksEnd) {
  OutputLines lines(16);
  lines.append("{\"a\"");
  lines.append(":1}\r\n\n{\"b\":2}\n{\"c\"");
  // A deadline of now means the call takes what is already there and does not wait.
  EXPECT_EQ(lines.next_line(Clock::now()), "{\"a\":1}\r\n");
  EXPECT_EQ(lines.next_line(Clock::now()), "\n");
  EXPECT_EQ(lines.next_line(Clock::now()), "{\"b\":2}\n");
  EXPECT_EQ(lines.next_line(Clock::now()).error(), LineFailure::kTimedOut) << "half a line is no line";
  lines.append(":3}");
  lines.end();
  EXPECT_EQ(lines.next_line(Clock::now()), "{\"c\":3}") << "the last line may lack its line feed";
  EXPECT_EQ(lines.next_line(Clock::now()).error(), LineFailure::kClosed);
}

TEST(McpOutputLines, ALongLineStopsCollectionAfterTheLinesBeforeIt) {
  // The limit leaves out the line feed: "12345678" has eight bytes and passes, while "123" and
  // "456789" join to nine.
  OutputLines lines(8);
  lines.append("12345678\n123");
  lines.append("456789");  // nine bytes without a line feed
  lines.append("\nnever\n");
  EXPECT_EQ(lines.next_line(Clock::now()), "12345678\n") << "exactly the limit is fine";
  EXPECT_EQ(lines.next_line(Clock::now()).error(), LineFailure::kTooLong);
}

TEST(McpOutputLines, AFloodWaitsForTheReaderInsteadOfFailingAndAbandonFreesTheWriter) {
  // The bound is 2 * 8 + 2 unread bytes, and one chunk may go over it.
  constexpr std::size_t kBound = 18 + 8;
  OutputLines flood(8);
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) flood.append("1234567\n");
    flood.end();
  });
  // Time for the writer to run ahead, were nothing holding it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(flood.unread_bytes(), kBound) << "unread output is bounded";
  for (int i = 0; i < 1000; ++i) {
    // The long deadline is no expected wait; it only keeps a slow machine from failing the test.
    ASSERT_EQ(flood.next_line(Clock::now() + std::chrono::seconds(30)), "1234567\n") << "line " << i << " was lost";
    ASSERT_LE(flood.unread_bytes(), kBound);
  }
  EXPECT_EQ(flood.next_line(Clock::now() + std::chrono::seconds(30)).error(), LineFailure::kClosed);
  writer.join();

  // Nobody reads: whenever the abandon comes, the waiting writer goes free.
  OutputLines unread(8);
  std::thread stuck([&] {
    // Ten chunks make 80 bytes, well over the bound, so without the abandon this thread would
    // block and the join would hang.
    for (int i = 0; i < 10; ++i) unread.append("1234567\n");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  unread.abandon();
  stuck.join();
  EXPECT_EQ(unread.next_line(Clock::now()).error(), LineFailure::kAbandoned);
  EXPECT_EQ(unread.unread_bytes(), 0u) << "what was unread is dropped";
}

}  // namespace
}  // namespace korvelt::mcp
