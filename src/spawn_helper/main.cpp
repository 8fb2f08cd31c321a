// korvelt-spawn-helper: started by Subprocess in a session of its own, it ties the child to
// the program's life. It asks the kernel for SIGTERM when its parent (the program's spawner
// thread) dies, becomes the subreaper of everything the child starts, starts the real
// program beside it in its session's one process group, and on that signal (also sent by the
// owner to end the child) ends every descendant (those that left the group or started
// sessions of their own included), so no build, rsync or tool server, nor anything they
// started, runs on after its owner ended it or the program has gone. When the program
// exits, what it left running is ended and the exit is passed on as the helper's own. A
// failed exec is reported through fd 3.
//
//   korvelt-spawn-helper PARENT_PID -- PROGRAM [ARGS...]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kStatusFd = 3;

void null_stdio() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  ::close(null);
}

// The processes whose parent is this helper, read from /proc.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* stat = std::fopen(path, "re");
    if (stat == nullptr) continue;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    long parent = 0;
    if (close != nullptr && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return children;
}

// Kills every child and reaps it; what those children started comes to this helper as they
// die (it is their subreaper) and goes the same way, until no descendant is left. The wait
// for each round is bounded, so a process that falls to this helper after the scan that
// missed it is found by the next one.
void end_descendants(const sigset_t& watched) {
  const timespec round{0, 50'000'000};
  for (;;) {
    for (const pid_t child : own_children()) ::kill(child, SIGKILL);
    pid_t reaped;
    while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (reaped < 0 && errno == ECHILD) return;
    (void)::sigtimedwait(&watched, nullptr, &round);
  }
}

// Passes the program's end on: its exit code, or the signal that ended it.
int pass_on(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    ::signal(signal_number, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::kill(::getpid(), signal_number);
    return 128 + signal_number;
  }
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) return 125;
  const pid_t parent = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
  // Both signals are taken by sigwaitinfo below, so none is lost between two waits.
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGCHLD);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &watched, &before);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have gone before the request took effect.
  if (::getppid() != parent) return 125;
  ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);

  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    (void)::write(kStatusFd, &error, sizeof error);
    return 127;
  }
  if (child == 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::execvp(argv[3], argv + 3);
    const int error = errno;
    (void)::write(kStatusFd, &error, sizeof error);
    _exit(127);
  }
  ::close(kStatusFd);
  // The streams end when the program and what it started close them, not with this helper.
  null_stdio();
  for (;;) {
    siginfo_t info{};
    const int signal_number = ::sigwaitinfo(&watched, &info);
    if (signal_number == SIGTERM) {
      // Ended by its owner or by the program's death: the whole tree goes, and the owner
      // sees the end it asked for, a kill.
      end_descendants(watched);
      ::kill(::getpid(), SIGKILL);
      return 128 + SIGKILL;
    }
    if (signal_number != SIGCHLD) continue;
    // Orphans that came to this helper are reaped as they end. When the program ends, what
    // it left running goes before its exit is passed on.
    int status = 0;
    for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (ended == child) {
        end_descendants(watched);
        return pass_on(status);
      }
    }
  }
}
