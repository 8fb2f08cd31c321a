#include "services/process/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/build_config.h"
#include "base/logger.h"
#include "base/unique_fd.h"

extern char** environ;

namespace korvelt {

namespace {

constexpr int kReapTickMs = 20;  // only when the kernel offers no pidfd
constexpr int kHelperStatusFd = 3;
constexpr int kStartLimitMs = 10000;  // from the spawn to the program's exec
// From the helper's end signal to the group kill that stands in for a helper that hangs.
constexpr auto kEndGrace = std::chrono::seconds(2);
constexpr std::string_view kHelperName = "korvelt-spawn-helper";

std::string errno_text(int code) { return std::strerror(code); }

std::expected<std::pair<UniqueFd, UniqueFd>, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return std::pair<UniqueFd, UniqueFd>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The parent's environment with the overrides put in place of entries of the same name.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& override_entry : overrides) replaced = replaced || name_of(override_entry) == name_of(text);
    if (!replaced) out.emplace_back(text);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

ExitStatus decode_status(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
  return {};
}

// Next to our own executable (installed or run from the build folder), else where the
// build put it. Empty when neither exists: children then start without the helper.
const std::string& spawn_helper_path() {
  static const std::string path = [] {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    for (const std::filesystem::path& candidate :
         {error ? std::filesystem::path() : self.parent_path() / kHelperName,
          std::filesystem::path(build::kSpawnHelperPath)}) {
      if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::string();
  }();
  return path;
}

// The kernel sends the parent-death signal when the thread that spawned the child ends,
// not the process: every spawn happens on this one thread, which lives as long as we do.
class SpawnerThread {
 public:
  static SpawnerThread& instance() {
    static SpawnerThread* spawner = new SpawnerThread();  // never destroyed: used until exit
    return *spawner;
  }

  int run(const std::function<int()>& spawn) {
    auto job = std::make_shared<Job>();
    job->spawn = spawn;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(job);
    }
    changed_.notify_all();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return job->done; });
    return job->result;
  }

 private:
  struct Job {
    std::function<int()> spawn;
    int result = 0;
    bool done = false;
  };

  SpawnerThread() { std::thread([this] { loop(); }).detach(); }

  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return !jobs_.empty(); });
      auto job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      const int result = job->spawn();
      lock.lock();
      job->result = result;
      job->done = true;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> jobs_;
};

// The helper's report on its exec: 0 when the program runs, else the exec's errno.
int read_start_status(int fd) {
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kStartLimitMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return ETIMEDOUT;
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got == 0 ? 0 : EIO;  // closed by the exec: the program runs
    got += static_cast<std::size_t>(n);
  }
  return error;
}

}  // namespace

void warn_if_spawn_helper_missing() {
  static std::once_flag warned;
  if (!spawn_helper_path().empty()) return;
  std::call_once(warned, [] {
    log::warn(log::target::kApp, "spawn helper not found; child processes may outlive the program",
              {{"helper", std::string(kHelperName)}});
  });
}

void ignore_sigpipe_process_wide() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Subprocess::Shared {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
  UniqueFd wake;  // write end of the reader's stop pipe
  UniqueFd wake_read;
  UniqueFd pidfd;
  OutputHandler on_output;
  StreamEndHandler on_stream_end;
  std::size_t read_size = 8192;
  bool helped = false;  // started through korvelt-spawn-helper

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<ExitStatus> exit;
  bool streams_done = false;
  bool abandoned = false;
  // Set once the end is asked for; the group is killed when it passes with the helper alive.
  std::optional<Subprocess::Clock::time_point> group_kill_at;
  bool group_killed = false;
  std::thread reader;

  void wake_reader() {
    const char byte = 1;
    (void)::write(wake.get(), &byte, 1);
  }

  // The one end of a child and of everything it started, whoever asks for it. The helper
  // ends the whole tree on SIGTERM, sessions of their own included; a group SIGKILL alone
  // would end the helper first and leave those running.
  void end_locked() {
    if (done_locked() || group_killed) return;
    if (!helped || exit.has_value()) {
      kill_group_locked();
      return;
    }
    if (group_kill_at) return;
    ::kill(pid, SIGTERM);
    group_kill_at = Subprocess::Clock::now() + kEndGrace;
    wake_reader();
  }

  void kill_group_locked() {
    // Once the child is reaped and its pipes are closed the group id may be reused.
    if (done_locked() || group_killed) return;
    ::kill(-pid, SIGKILL);
    group_killed = true;
  }

  // Milliseconds until the group kill is due, -1 when none is.
  int group_kill_wait_ms(bool reaped) {
    std::lock_guard lock(mutex);
    if (reaped || group_killed || !group_kill_at) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*group_kill_at - Subprocess::Clock::now());
    if (left.count() > 0) return static_cast<int>(left.count());
    kill_group_locked();
    return -1;
  }

  bool group_was_killed() {
    std::lock_guard lock(mutex);
    return group_killed;
  }

  bool is_abandoned() {
    std::lock_guard lock(mutex);
    return abandoned;
  }

  bool done_locked() const { return exit.has_value() && streams_done; }

  bool reap(int options) {
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid, &status, options);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    std::lock_guard lock(mutex);
    // ECHILD: somebody else reaped it; the status is lost but there is nothing to wait for.
    exit = got == pid ? decode_status(status) : ExitStatus{};
    changed.notify_all();
    return true;
  }

  // Hands one read's bytes to the handler; false at the end of the stream.
  bool drain(UniqueFd& fd, OutputStream stream, std::string& buffer) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) {
      fd.reset();
      if (on_stream_end) on_stream_end(stream);
      return false;
    }
    if (on_output) on_output(stream, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    return true;
  }

  void run() {
    std::string buffer(read_size, '\0');
    bool reaped = false;
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (abandoned) {
          out.reset();
          err.reset();
        }
        if (!out.valid() && !err.valid() && !streams_done) {
          streams_done = true;
          changed.notify_all();
        }
      }
      if (reaped && !out.valid() && !err.valid()) return;
      pollfd fds[4];
      int count = 0;
      auto watch = [&](const UniqueFd& fd) {
        if (fd.valid()) fds[count++] = {fd.get(), POLLIN, 0};
        else fds[count++] = {-1, 0, 0};
      };
      watch(out);
      watch(err);
      fds[count++] = {reaped || !pidfd.valid() ? -1 : pidfd.get(), POLLIN, 0};
      fds[count++] = {wake_read.get(), POLLIN, 0};
      int timeout = group_kill_wait_ms(reaped);
      if (!reaped && !pidfd.valid()) timeout = timeout < 0 ? kReapTickMs : std::min(timeout, kReapTickMs);
      const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[0].revents != 0 && !drain(out, OutputStream::kStdout, buffer)) continue;
      if (fds[1].revents != 0 && !drain(err, OutputStream::kStderr, buffer)) continue;
      if (fds[3].revents != 0) {
        char sink[64];
        (void)::read(wake_read.get(), sink, sizeof sink);
      }
      if (!reaped && (fds[2].revents != 0 || !pidfd.valid())) reaped = reap(WNOHANG);
      // A dropped child still gets the helper's grace; once the group is killed this is quick.
      if (!reaped && is_abandoned() && group_was_killed()) reaped = reap(0);
    }
  }
};

SpawnError SpawnError::from_errno(int error_number) {
  SpawnError error;
  error.error_number = error_number;
  error.text = errno_text(error_number);
  switch (error_number) {
    case ENOENT:
    case ENOTDIR: error.kind = Kind::kMissing; break;
    case EACCES:
    case EPERM:
    case ENOEXEC: error.kind = Kind::kRefused; break;
    case ETIMEDOUT: error.kind = Kind::kDeadline; break;
    default: error.kind = Kind::kSystem; break;
  }
  return error;
}

std::expected<std::unique_ptr<Subprocess>, SpawnError> Subprocess::spawn(ChildLaunch launch) {
  ignore_sigpipe_process_wide();
  const auto failed = [](int error_number) { return std::unexpected(SpawnError::from_errno(error_number)); };
  auto out = make_pipe();
  auto err = make_pipe();
  auto wake = make_pipe();
  std::optional<std::pair<UniqueFd, UniqueFd>> in;
  if (launch.stdin_pipe) {
    auto made = make_pipe();
    if (!made) return failed(made.error());
    in = std::move(*made);
  }
  for (const auto* made : {&out, &err, &wake}) {
    if (!*made) return failed(made->error());
  }

  // The helper reports a failed exec through this pipe; its write end is moved above the
  // standard streams so that it can be put at fd 3 in the child.
  auto status = make_pipe();
  if (!status) return failed(status.error());
  const std::string& helper = spawn_helper_path();
  UniqueFd status_write(helper.empty() ? -1 : ::fcntl(status->second.get(), F_DUPFD_CLOEXEC, 10));
  status->second.reset();
  const bool helped = status_write.valid();

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (in) {
    posix_spawn_file_actions_adddup2(&actions, in->first.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out->second.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err->second.get(), STDERR_FILENO);
  if (helped) posix_spawn_file_actions_adddup2(&actions, status_write.get(), kHelperStatusFd);
  if (launch.working_dir) posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir->c_str());
  sigset_t all_signals;
  sigset_t no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  // A session of its own: no controlling terminal, so a question is an error, never a stop.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::vector<std::string> argv_texts;
  if (helped) argv_texts = {helper, std::to_string(::getpid()), "--"};
  argv_texts.push_back(launch.program);
  argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_texts = child_environment(launch.environment);
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<char*> envp = pointers_to(env_texts);

  pid_t pid = -1;
  const char* program = helped ? helper.c_str() : launch.program.c_str();
  const int spawned = SpawnerThread::instance().run(
      [&] { return ::posix_spawnp(&pid, program, &actions, &attributes, argv.data(), envp.data()); });
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return failed(spawned);
  status_write.reset();
  if (helped) {
    if (const int started = read_start_status(status->first.get()); started != 0) {
      ::kill(-pid, SIGKILL);
      int ignored = 0;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
      return failed(started);
    }
  }

  auto shared = std::make_shared<Shared>();
  shared->pid = pid;
  shared->out = std::move(out->first);
  shared->err = std::move(err->first);
  shared->wake_read = std::move(wake->first);
  shared->wake = std::move(wake->second);
  shared->pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  shared->on_output = std::move(launch.on_output);
  shared->on_stream_end = std::move(launch.on_stream_end);
  shared->read_size = launch.read_size == 0 ? 8192 : launch.read_size;
  shared->helped = helped;
  // The write ends now belong to the child alone, so its exit closes the streams.
  out->second.reset();
  err->second.reset();
  // Our end alone: the child's end is another open file and stays blocking.
  if (in) ::fcntl(in->second.get(), F_SETFL, ::fcntl(in->second.get(), F_GETFL) | O_NONBLOCK);
  const int stdin_fd = in ? in->second.release() : -1;
  shared->reader = std::thread([shared] { shared->run(); });
  return std::unique_ptr<Subprocess>(new Subprocess(pid, std::move(shared), stdin_fd));
}

Subprocess::Subprocess(pid_t pid, std::shared_ptr<Shared> shared, int stdin_fd)
    : pid_(pid),
      shared_(std::move(shared)),
      stdin_fd_(stdin_fd),
      cancel_fd_(stdin_fd < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Subprocess::~Subprocess() {
  close_stdin();
  if (cancel_fd_ >= 0) ::close(cancel_fd_);
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done_locked()) {
      shared_->end_locked();
      shared_->abandoned = true;
    }
  }
  shared_->wake_reader();
  if (shared_->reader.joinable()) shared_->reader.join();
}

std::expected<void, StdinWriteError> Subprocess::write_stdin(std::string_view bytes, Clock::time_point deadline,
                                                              std::chrono::milliseconds idle_limit) {
  std::lock_guard lock(stdin_mutex_);
  if (stdin_fd_ < 0 || cancel_fd_ < 0) return std::unexpected(StdinWriteError{StdinStop::kFailed, errno_text(EBADF)});
  auto idle_until = Clock::now() + idle_limit;
  while (!bytes.empty()) {
    pollfd ready[2] = {{stdin_fd_, POLLOUT, 0}, {cancel_fd_, POLLIN, 0}};
    // The cancel is looked at before every write, so a cancelled writer stops even while
    // the pipe has room.
    if (::poll(&ready[1], 1, 0) > 0) return std::unexpected(StdinWriteError{StdinStop::kCancelled, {}});
    const ssize_t wrote = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      idle_until = Clock::now() + idle_limit;
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0) return std::unexpected(StdinWriteError{StdinStop::kFailed, "the pipe accepted no bytes"});
    if (errno != EAGAIN) return std::unexpected(StdinWriteError{StdinStop::kFailed, errno_text(errno)});
    const auto now = Clock::now();
    const auto until = std::min(deadline, idle_until);
    if (now >= until) return std::unexpected(StdinWriteError{StdinStop::kTimedOut, {}});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    // A closed reader shows as POLLERR; the next write reports it.
    if (::poll(ready, 2, static_cast<int>(std::min<long long>(wait, 60'000))) < 0 && errno != EINTR) {
      return std::unexpected(StdinWriteError{StdinStop::kFailed, errno_text(errno)});
    }
  }
  return {};
}

void Subprocess::cancel_stdin_writes() {
  if (cancel_fd_ < 0) return;
  const std::uint64_t one = 1;
  (void)::write(cancel_fd_, &one, sizeof one);
}

void Subprocess::close_stdin() {
  // A writer waiting for room wakes on the raised eventfd and lets go of the descriptor.
  cancel_stdin_writes();
  std::lock_guard lock(stdin_mutex_);
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::optional<ExitStatus> Subprocess::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->changed.wait_until(lock, deadline, [this] { return shared_->done_locked(); })) return std::nullopt;
  return shared_->exit;
}

ExitStatus Subprocess::wait() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return shared_->done_locked(); });
  return *shared_->exit;
}

bool Subprocess::finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done_locked();
}

void Subprocess::end_tree() {
  std::lock_guard lock(shared_->mutex);
  shared_->end_locked();
}

}  // namespace korvelt
