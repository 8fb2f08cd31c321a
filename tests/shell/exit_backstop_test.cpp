#include "shell/exit_backstop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvelt::shell {
namespace {

using namespace std::chrono_literals;

// The backstop ends the process only when the exit has not finished by its deadline, and
// never after the normal end has disarmed it.
TEST(ExitBackstopTest, EndsOnlyAnExitThatOutlivesItsDeadline) {
  struct Case {
    std::chrono::milliseconds deadline;
    bool exit_finishes_first;
    bool ends;
    const char* why;
  };
  const Case cases[] = {
      {1h, true, false, "the exit finished in time: disarmed, it never fires"},
      {0ms, false, true, "the exit is still held at the deadline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<int> ended{0};
    {
      ExitBackstop backstop(ExitBackstop::Clock::now() + c.deadline, [&] { ++ended; });
      if (!c.exit_finishes_first) {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (ended.load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
      }
      backstop.disarm();
    }
    EXPECT_EQ(ended.load(), c.ends ? 1 : 0);
  }
}

}  // namespace
}  // namespace korvelt::shell
