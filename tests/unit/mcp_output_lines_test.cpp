#include <gtest/gtest.h>

#include <string>

#include "services/mcp/output_lines.h"

namespace korvelt::mcp {
namespace {

using Clock = OutputLines::Clock;

TEST(McpOutputLines, LinesAreCutWhereverTheChunksEnd) {
  OutputLines lines(16);
  lines.append("{\"a\"");
  lines.append(":1}\r\n\n{\"b\":2}\n{\"c\"");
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
  OutputLines lines(8);
  lines.append("12345678\n123");
  lines.append("456789");  // nine bytes without a line feed
  lines.append("\nnever\n");
  EXPECT_EQ(lines.next_line(Clock::now()), "12345678\n") << "exactly the limit is fine";
  EXPECT_EQ(lines.next_line(Clock::now()).error(), LineFailure::kTooLong);

  OutputLines flood(8);
  for (int i = 0; i < 10; ++i) flood.append("1234567\n");
  EXPECT_EQ(flood.next_line(Clock::now()), "1234567\n");
  EXPECT_EQ(flood.next_line(Clock::now()), "1234567\n");
  EXPECT_EQ(flood.next_line(Clock::now()).error(), LineFailure::kTooMuch) << "unread output is bounded";
}

}  // namespace
}  // namespace korvelt::mcp
