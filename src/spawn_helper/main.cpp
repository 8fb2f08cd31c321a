// korvelt-spawn-helper: started by Subprocess in a session of its own, it ties the child to
// the program's life. It asks the kernel for SIGTERM when its parent (the program's spawner
// thread) dies, starts the real program beside it in its session's one process group, and
// on that signal kills the whole group, so no build, rsync or tool server runs on after the
// program has gone.
// It passes the program's exit on as its own. A failed exec is reported through fd 3.
//
//   korvelt-spawn-helper PARENT_PID -- PROGRAM [ARGS...]
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kStatusFd = 3;

void kill_group(int) { ::kill(0, SIGKILL); }

void null_stdio() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  ::close(null);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) return 125;
  const pid_t parent = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
  struct sigaction on_term {};
  on_term.sa_handler = kill_group;
  ::sigaction(SIGTERM, &on_term, nullptr);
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
    ::signal(SIGTERM, SIG_DFL);
    ::execvp(argv[3], argv + 3);
    const int error = errno;
    (void)::write(kStatusFd, &error, sizeof error);
    _exit(127);
  }
  ::close(kStatusFd);
  // The streams end when the program and what it started close them, not with this helper.
  null_stdio();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 125;
  }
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
