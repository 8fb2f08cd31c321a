#include "program_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "base/logger.h"
#include "exit_backstop.h"
#include "services/lifecycle.h"

namespace korvelt::shell {

namespace {

// Every peer exchange is ended at the exit; should anything still hold the process this
// long after the window closed (an SSH session on a stalled server waits out its own
// deadline), it ends anyway.
constexpr auto kExitLimit = std::chrono::milliseconds(1500);
// The deploy runs' records may hold the end this long at most, so the exit stays within
// two seconds.
constexpr auto kRecordLimit = std::chrono::milliseconds(1900);

// How long the backstop waits for its last log line. A parent that stopped reading our
// output holds every write to it, that line's included, for good.
constexpr auto kLastLineLimit = std::chrono::milliseconds(100);

// Lines go out as they are logged, so only a line in the making is lost.
[[noreturn]] void end_at_deadline() {
  auto written = std::make_shared<std::promise<void>>();
  auto done = written->get_future();
  try {
    std::thread([written] {
      log::warn(log::target::kShell, "exit deadline reached; ending the process", {});
      written->set_value();
    }).detach();
    done.wait_for(kLastLineLimit);
  } catch (const std::system_error&) {
    // No thread for the line: the end comes without it.
  }
  std::_Exit(0);
}

}  // namespace

void run_exit(App& app, ExitBackstop& backstop) {
  stop_work_at_exit(app);
  backstop.recorded();
  close_sessions_at_exit(app);
}

void end_program(App& app) {
  const auto now = ExitBackstop::Clock::now();
  ExitBackstop backstop(now + kExitLimit, now + kRecordLimit, end_at_deadline);
  run_exit(app, backstop);
  // Queued and running commands end before the process does.
  app.join_workers();
  // Under the backstop: a full output pipe can hold this line and the flush, not the end.
  log::info(log::target::kShell, "exit complete; ending the process", {});
  std::fflush(nullptr);
  backstop.disarm();
  std::_Exit(0);
}

}  // namespace korvelt::shell
