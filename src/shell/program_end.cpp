#include "program_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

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

[[noreturn]] void end_process() {
  std::fflush(nullptr);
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
  ExitBackstop backstop(now + kExitLimit, now + kRecordLimit, [] {
    log::warn(log::target::kShell, "exit deadline reached; ending the process", {});
    end_process();
  });
  run_exit(app, backstop);
  // Queued and running commands end before the process does.
  app.join_workers();
  backstop.disarm();
  end_process();
}

}  // namespace korvelt::shell
