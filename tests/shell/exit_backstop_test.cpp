#include "shell/exit_backstop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvelt::shell {
namespace {

using namespace std::chrono_literals;

// The backstop ends the process only when the exit has not finished by its deadline,
// never before the records are written (unless they outlast their own limit), and never
// after the normal end has disarmed it.
TEST(ExitBackstopTest, EndsOnlyAnExitThatOutlivesItsDeadlineAndNeverBeforeTheRecords) {
  struct Case {
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds record_limit;
    bool records_written;
    bool exit_finishes_first;
    bool ends;
    const char* why;
  };
  const Case cases[] = {
      {1h, 1h, true, true, false, "the exit finished in time: disarmed, it never fires"},
      {0ms, 1h, true, false, true, "the exit is still held at the deadline, its records written"},
      {0ms, 0ms, false, false, true, "the records never finish: it fires at their limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<int> ended{0};
    std::atomic<bool> written{false};
    std::atomic<bool> ended_before_records{false};
    {
      const auto now = ExitBackstop::Clock::now();
      ExitBackstop backstop(now + c.deadline, now + c.record_limit, [&] {
        if (!written.load()) ended_before_records = true;
        ++ended;
      });
      if (c.records_written) {
        written = true;
        backstop.recorded();
      }
      if (!c.exit_finishes_first) {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (ended.load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
      }
      backstop.disarm();
    }
    EXPECT_EQ(ended.load(), c.ends ? 1 : 0);
    EXPECT_EQ(ended_before_records.load(), !c.records_written && c.ends);
  }
}

}  // namespace
}  // namespace korvelt::shell
