#pragma once
// Starts a program on a new pseudo-terminal: opens the pair (both sides close-on-exec),
// forks, makes the terminal the controlling terminal of the child's new session and
// executes the program in the user's home folder with TERM and COLORTERM set.
// Called from any thread; everything the child needs is prepared before the fork.

#include <sys/types.h>

#include <string>
#include <variant>

#include "base/unique_fd.h"
#include "services/terminal/terminal_size.h"

namespace korvelt {

struct PtyChild {
  UniqueFd master;
  pid_t pid = -1;
};

// Which step failed and the system's text for it (for the log only).
struct PtySpawnError {
  enum class Step { kOpenPty, kSpawn } step;
  std::string detail;
};

std::variant<PtyChild, PtySpawnError> spawn_in_pty(const std::string& program, TerminalSize size);

}  // namespace korvelt
