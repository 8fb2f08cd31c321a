/*
 * Checks the relay that passes a server's standard error on in whole lines, up to a byte budget
 * for each time window, and counts what it drops. The tests hand it their own clock and collect
 * its output in memory, so time moves only when a test says so. A report of dropped output appears
 * when output arrives in a later window or when the stream ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/mcp/server_stderr.h"

namespace korvelt::mcp {
namespace {

using namespace std::chrono_literals;
using Clock = StderrRelay::Clock;

// One step: a chunk from the server, the clock moving on, or the end of the stream.
struct Step {
  std::string chunk;
  std::chrono::milliseconds advance{0};
  bool end = false;
};
Step bytes(std::string chunk) { return {std::move(chunk)}; }
Step later(std::chrono::milliseconds by) { return {{}, by}; }
Step ended() { return {{}, {}, true}; }

std::string relayed(const std::vector<Step>& steps) {
  Clock::time_point now{};
  std::string out;
  // Ten bytes may pass per second. The clock is captured by reference, so the steps move it
  // without telling the relay, which sees the new time at its next call.
  StderrRelay relay("srv", 10, 1s, [&](std::string_view text) { out.append(text); }, [&] { return now; });
  for (const auto& step : steps) {
    now += step.advance;
    if (step.end) {
      relay.end();
    } else if (!step.chunk.empty()) {
      relay.pass(step.chunk);
    }
  }
  return out;
}

// The lines are the line feeds among the dropped bytes, so 20 bytes without one count as 0 lines.
std::string note(int bytes_dropped, int lines) {
  return "MCP server srv: " + std::to_string(bytes_dropped) + " bytes (" + std::to_string(lines) +
         " lines) of standard error dropped\n";
}

TEST(McpServerStderr, AtMostTheBudgetPerWindowPassesInWholeLinesAndTheRestIsCounted) {
  struct Case {
    const char* why;
    std::vector<Step> steps;
    std::string expected;
  };
  // "aaaa" and "bbbb" with their line feeds use exactly 10 bytes, so "cccc" is dropped as 5 bytes
  // and 1 line. After "abcdefgh" 2 bytes are left, too few for "ijkl" and its line feed; both
  // later lines are dropped, 8 bytes in all, and a line feed is added before the report. After the
  // 20 dropped bytes, "yy" still belongs to their line and goes too, while "zz" starts afresh and
  // passes.
  const std::vector<Case> cases = {
      {"a quiet server is passed on unchanged", {bytes("ab\n"), bytes("cd"), bytes("\n"), ended()}, "ab\ncd\n"},
      {"lines over the budget are dropped and reported at the end",
       {bytes("aaaa\nbbbb\ncccc\n"), ended()},
       "aaaa\nbbbb\n" + note(5, 1)},
      {"a spent window drops everything until the next one, which begins with the report",
       {bytes("aaaa\nbbbb\n"), bytes("cc\n"), bytes("dd\n"), later(1s), bytes("ee\n"), ended()},
       "aaaa\nbbbb\n" + note(6, 2) + "ee\n"},
      {"a line cut by the budget ends before the report",
       {bytes("abcdefgh"), bytes("ijkl\nmn\n"), ended()},
       "abcdefgh\n" + note(8, 2)},
      {"the rest of a dropped line is dropped in the next window too",
       {bytes(std::string(20, 'x')), later(2s), bytes("yy\nzz\n"), ended()},
       note(20, 0) + "zz\n" + note(3, 1)},
      {"nothing dropped, nothing reported", {bytes("0123456789"), later(1s), bytes("x\n"), ended()},
       "0123456789x\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(relayed(c.steps), c.expected) << c.why;
}

TEST(McpServerStderr, AFloodCostsOnlyTheBudgetOfEachWindow) {
  Clock::time_point now{};
  std::size_t out = 0;
  StderrRelay relay("srv", 64 * 1024, 1s, [&](std::string_view text) { out += text.size(); }, [&] { return now; });
  // Reads of 8 KiB, lines of 128 bytes: 200 MB within 0.4 s, then as much in each of the
  // next two seconds.
  std::string chunk;
  // 64 lines of 128 bytes make the 8192 bytes of one read.
  for (int line = 0; line < 64; ++line) chunk += std::string(127, 'e') + "\n";
  constexpr int kReads = 200 * 1024 * 1024 / 8192;
  for (int i = 0; i < kReads; ++i) relay.pass(chunk);
  now += 400ms;
  for (int second = 0; second < 2; ++second) {
    now += 1s;
    for (int i = 0; i < kReads; ++i) relay.pass(chunk);
  }
  relay.end();
  // The floods fall at 0 s, 1.4 s and 2.4 s, which makes three windows. The 200 bytes on top of
  // each budget leave room for the report.
  EXPECT_LE(out, 3 * (64 * 1024 + 200));
}

}  // namespace
}  // namespace korvelt::mcp
