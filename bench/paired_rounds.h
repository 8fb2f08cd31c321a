#pragma once
// Rounds of our side and a reference side of one job, taken in turns (the first side
// alternating from round to round, each timed from the moment it is asked), reported as
// min / median / max seconds of each side and of the rounds' paired ratios (ours over the
// reference's), with the load and the processor. And the reference's command line, run
// straight (no shell in between) under a time limit. Asserts nothing.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "bench/machine_report.h"
#include "bench/spread.h"

extern char** environ;

namespace korvelt::bench {

// Runs `args` (looked up on PATH) with its output thrown away; true when it exited with 0
// before `limit`, which kills it.
inline bool run_child(std::vector<std::string> args, std::chrono::seconds limit) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  const UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  pollfd ready{exited.get(), POLLIN, 0};
  if (!exited.valid() || ::poll(&ready, 1, static_cast<int>(limit.count() * 1000)) <= 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Side {
  std::function<void()> prepare;  // untimed: clears what the last run left
  std::function<bool()> run;
};

struct Case {
  std::string name;
  Side ours;
  Side theirs;
};

// Prints one line: `reference` names the other side.
inline void measure_pairs(const Case& c, int rounds, const char* reference) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours, theirs, ratios;
  bool failed = false;
  auto once = [&](const Side& side, std::vector<double>& into) {
    side.prepare();
    const auto start = Clock::now();
    if (!side.run()) failed = true;
    into.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  };
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      once(c.ours, ours);
      once(c.theirs, theirs);
    } else {
      once(c.theirs, theirs);
      once(c.ours, ours);
    }
    ratios.push_back(ours.back() / theirs.back());
  }
  const Spread a = spread_of(ours);
  const Spread b = spread_of(theirs);
  const Spread r = spread_of(ratios);
  std::printf("%-34s ours %7.2f %7.2f %7.2f s   %s %7.2f %7.2f %7.2f s   paired ratios %.2f %.2f %.2f%s %s\n",
              c.name.c_str(), a.min, a.median, a.max, reference, b.min, b.median, b.max, r.min, r.median, r.max,
              failed ? "   (a run failed)" : "", machine_now().c_str());
  std::fflush(stdout);
}

}  // namespace korvelt::bench
