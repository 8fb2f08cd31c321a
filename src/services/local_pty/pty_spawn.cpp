/*
 * Starts a program on a new pseudo-terminal and reports whether it really started. The parent
 * opens the pair, sets the window size and works out path, environment and folder; after the fork
 * the child makes the slave its controlling terminal and standard streams, then executes. A failed
 * exec sends its errno back over a pipe, so the caller gets either a running child or an error. On
 * success the caller owns the master and has to reap the pid.
 */
#include "services/local_pty/pty_spawn.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

extern char** environ;

namespace korvelt {

namespace {

// Inherited TERM and COLORTERM are dropped before the new ones are appended; with two entries of
// one name, most programs would read the first, inherited one.
std::vector<std::string> shell_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("TERM=") || text.starts_with("COLORTERM=")) continue;
    entries.emplace_back(text);
  }
  entries.emplace_back("TERM=xterm-256color");
  entries.emplace_back("COLORTERM=truecolor");
  return entries;
}

// execve takes a path; a bare name is looked up in PATH here, before the fork.
std::string resolve_program(const std::string& program) {
  // A program with a slash is used as it stands. An empty one is too, and execve then fails with
  // the system's text.
  if (program.empty() || program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    // An empty PATH entry means the current folder: "/a::/b" tries "/a", "." and "/b" in that
    // order.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// The user's home: $HOME when it names a folder, else the account's home folder.
std::optional<std::string> home_folder() {
  // With an error_code, is_directory returns false on failure instead of throwing, so an
  // unreadable home falls through to the next choice.
  std::error_code error;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/' &&
                                              std::filesystem::is_directory(home, error)) {
    return home;
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                     std::filesystem::is_directory(entry->pw_dir, error)) {
    return entry->pw_dir;
  }
  return std::nullopt;
}

// Both sides are close-on-exec from the start: a fork elsewhere in the process never
// inherits them, not even between their creation and a later fcntl.
std::optional<std::string> open_pty_pair(UniqueFd& master, UniqueFd& slave, const winsize& window) {
  master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return std::strerror(errno);
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return std::strerror(errno);
  slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) return std::strerror(errno);
  // Set before the fork, so the program finds the right size at its first look.
  if (::ioctl(master.get(), TIOCSWINSZ, &window) != 0) return std::strerror(errno);
  return std::nullopt;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(int slave, int report, const char* path, char* const argv[], char* const envp[],
                             const char* folder) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  ::dup2(slave, 2);
  if (slave > 2) ::close(slave);
  // A failed chdir is ignored: the program then starts in the folder inherited from this process.
  if (folder != nullptr) (void)::chdir(folder);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  // Exec keeps ignored signals ignored, so each is put back to its default here. SIGKILL and
  // SIGSTOP refuse the call, which does no harm.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::sigaction(signal_number, &defaults, nullptr);
  // The signal mask also survives exec; a signal blocked in the forking thread would otherwise
  // stay blocked in the shell.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  // Saved at once, as the write below may change errno.
  const int code = errno;
  (void)::write(report, &code, sizeof code);
  ::_exit(127);
}

// The exec outcome arrives through a close-on-exec pipe: end of file means the program runs.
std::optional<int> exec_failure(int report) {
  int code = 0;
  ssize_t got;
  do {
    got = ::read(report, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  // A successful exec closes the child's end, so the read gives 0 bytes and no code; a full int is
  // the child's errno.
  if (got == static_cast<ssize_t>(sizeof code)) return code;
  return std::nullopt;
}

}  // namespace

std::variant<PtyChild, PtySpawnError> spawn_in_pty(const std::string& program, TerminalSize size) {
  struct winsize window {};
  window.ws_col = size.cols;
  window.ws_row = size.rows;
  UniqueFd master_fd;
  UniqueFd slave_fd;
  if (auto failure = open_pty_pair(master_fd, slave_fd, window)) {
    return PtySpawnError{PtySpawnError::Step::kOpenPty, std::move(*failure)};
  }
  const int slave = slave_fd.get();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return PtySpawnError{PtySpawnError::Step::kSpawn, std::strerror(errno)};
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);

  // Strings are built before the fork because allocating in the child could hang on a lock that
  // another thread held at that moment.
  const std::string path = resolve_program(program);
  std::vector<std::string> environment = shell_environment();
  std::vector<char*> envp;
  // These pointers reach into the strings of `environment`, which must not change or go away
  // before the exec.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  const auto folder = home_folder();

  const pid_t pid = ::fork();
  if (pid < 0) return PtySpawnError{PtySpawnError::Step::kSpawn, std::strerror(errno)};
  if (pid == 0) {
    // The child keeps the slave without close-on-exec by duplicating it onto 0..2.
    exec_child(slave, report[1], path.c_str(), argv, envp.data(), folder ? folder->c_str() : nullptr);
  }
  // The parent's write end has to close before the read below; while it is open, the read would
  // never see end of file.
  report_write.reset();
  slave_fd.reset();
  if (const auto code = exec_failure(report_read.get())) {
    int status = 0;
    // The failed child is reaped here because its pid is never handed to the caller.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return PtySpawnError{PtySpawnError::Step::kSpawn, std::strerror(*code)};
  }
  return PtyChild{std::move(master_fd), pid};
}

}  // namespace korvelt
