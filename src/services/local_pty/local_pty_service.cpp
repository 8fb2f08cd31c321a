#include "services/local_pty/local_pty_service.h"

#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "app/base64.h"
#include "app/clock.h"
#include "app/logger.h"
#include "records/local_pty_record_writers.h"
#include "services/local_pty/pty_spawn.h"
#include "services/terminal/event_relay.h"
#include "services/terminal/terminal_size.h"

namespace korvelt {

namespace {

constexpr std::string_view kTarget = "korvelt_terminal_lib::local_pty";
constexpr std::size_t kReadBlock = 8192;

AppError terminal_not_found() { return AppError::not_found("Local terminal"); }

void emit_status(EventRelay& events, const std::string& id, LocalPtyStatus status) {
  events.emit("local:status", event_payload(LocalStatusEvent{id, status}));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reaps the child within `wait_ms`; true when it has ended.
bool reap_within(pid_t pid, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Linux keeps thread names to 15 bytes; the id's first characters are enough to tell
// terminals apart in a process listing.
void name_reader_thread(std::thread& thread, const std::string& id) {
  const std::string name = ("local-pty-" + id).substr(0, 15);
  ::pthread_setname_np(thread.native_handle(), name.c_str());
}

void pump_local_pty_output(const std::shared_ptr<EventRelay>& events, const std::string& id, UniqueFd reader,
                           const std::shared_ptr<LocalPtySession>& session) {
  std::string buffer(kReadBlock, '\0');
  while (true) {
    const ssize_t got = ::read(reader.get(), buffer.data(), buffer.size());
    if (got > 0) {
      events->emit("local:data", event_payload(LocalDataEvent{
                                     id, base64_encode(std::string_view(buffer.data(), static_cast<std::size_t>(got)))}));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EIO is how the master reports that every holder of the terminal's other side is gone.
    if (got < 0 && errno != EIO) {
      log::warn(kTarget, "local pty read error", {{"session", id}, {"error", std::strerror(errno)}});
      events->emit("local:error", event_payload(LocalErrorEvent{id, "The local terminal closed unexpectedly."}));
    }
    break;
  }
  {
    std::lock_guard lock(session->info_mutex);
    session->info.status = LocalPtyStatus::kExited;
  }
  emit_status(*events, id, LocalPtyStatus::kExited);
}

}  // namespace

std::string choose_local_shell(const std::optional<std::string>& requested) {
  if (requested) return *requested;
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell != '\0') return shell;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_shell != nullptr &&
                                                     *entry->pw_shell != '\0') {
    return entry->pw_shell;
  }
  return "/bin/sh";
}

LocalPtyService::LocalPtyService(App& app, LocalPtyOptions options)
    : options_(options), events_(std::make_shared<EventRelay>(&app)) {}

LocalPtyService::~LocalPtyService() { events_->detach(); }

Result<LocalPtySessionInfo> LocalPtyService::open_local_pty(std::uint16_t cols, std::uint16_t rows,
                                                            const std::optional<std::string>& shell_request) {
  const TerminalSize size = clamp_terminal_size(cols, rows);
  const std::string shell = choose_local_shell(shell_request);
  const std::string id = new_uuid();

  auto spawned = spawn_in_pty(shell, size);
  if (auto* error = std::get_if<PtySpawnError>(&spawned)) {
    if (error->step == PtySpawnError::Step::kOpenPty) {
      log::warn(kTarget, "openpty failed", {{"error", error->detail}});
      return fail(AppError::conflict("Could not open a local terminal."));
    }
    log::warn(kTarget, "spawn shell failed", {{"error", error->detail}, {"shell", shell}});
    return fail(AppError::conflict("Could not start the local shell (" + shell + ")."));
  }
  auto& child = std::get<PtyChild>(spawned);
  UniqueFd reader(::fcntl(child.master.get(), F_DUPFD_CLOEXEC, 0));
  if (!reader.valid()) {
    log::warn(kTarget, "clone pty reader failed", {{"error", std::strerror(errno)}});
    ::kill(-child.pid, SIGKILL);
    reap_in_background(child.pid);
    return fail(AppError::conflict("Could not read from the local terminal."));
  }
  UniqueFd writer(::fcntl(child.master.get(), F_DUPFD_CLOEXEC, 0));
  if (!writer.valid()) {
    log::warn(kTarget, "take pty writer failed", {{"error", std::strerror(errno)}});
    ::kill(-child.pid, SIGKILL);
    reap_in_background(child.pid);
    return fail(AppError::conflict("Could not write to the local terminal."));
  }

  auto session = std::make_shared<LocalPtySession>();
  session->info = LocalPtySessionInfo{id, "Local", shell, LocalPtyStatus::kRunning, size.cols, size.rows};
  session->writer = std::move(writer);
  session->pid = child.pid;
  session->master = std::move(child.master);
  const LocalPtySessionInfo info = session->info;
  {
    std::lock_guard lock(mutex_);
    sessions_[id] = session;
  }
  emit_status(*events_, id, LocalPtyStatus::kStarting);
  emit_status(*events_, id, LocalPtyStatus::kRunning);
  start_reader(id, std::move(reader), session);
  return info;
}

namespace {
void reader_finished(LocalPtyService::ReaderCount& count) {
  std::lock_guard lock(count.mutex);
  --count.running;
  count.changed.notify_all();
}
}  // namespace

void LocalPtyService::start_reader(const std::string& id, UniqueFd reader, std::shared_ptr<LocalPtySession> session) {
  {
    std::lock_guard lock(readers_->mutex);
    ++readers_->running;
  }
  try {
    std::thread thread([count = readers_, events = events_, id, fd = std::move(reader),
                        session = std::move(session)]() mutable {
      pump_local_pty_output(events, id, std::move(fd), session);
      session.reset();
      reader_finished(*count);
    });
    name_reader_thread(thread, id);
    thread.detach();
  } catch (const std::system_error& error) {
    // The terminal stays registered and closable; only its output is lost.
    log::warn(kTarget, "spawn reader thread failed", {{"error", error.what()}});
    reader_finished(*readers_);
  }
}

std::shared_ptr<LocalPtySession> LocalPtyService::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(std::string(id));
  return it == sessions_.end() ? nullptr : it->second;
}

Result<void> LocalPtyService::write_local_pty(std::string_view id, std::string_view bytes) {
  const auto session = find(id);
  if (!session) return fail(terminal_not_found());
  std::lock_guard lock(session->writer_mutex);
  if (!write_all(session->writer.get(), bytes)) {
    log::warn(kTarget, "local pty write failed", {{"session", std::string(id)}, {"error", std::strerror(errno)}});
    return fail(AppError::conflict("Could not deliver input to the local terminal."));
  }
  return {};
}

Result<void> LocalPtyService::resize_local_pty(std::string_view id, std::uint16_t cols, std::uint16_t rows) {
  const TerminalSize size = clamp_terminal_size(cols, rows);
  const auto session = find(id);
  if (!session) return fail(terminal_not_found());
  {
    std::lock_guard lock(session->control_mutex);
    struct winsize window {};
    window.ws_col = size.cols;
    window.ws_row = size.rows;
    if (::ioctl(session->master.get(), TIOCSWINSZ, &window) != 0) {
      log::warn(kTarget, "local pty resize failed", {{"session", std::string(id)}, {"error", std::strerror(errno)}});
      return fail(AppError::conflict("Could not resize the local terminal."));
    }
  }
  std::lock_guard lock(session->info_mutex);
  session->info.cols = size.cols;
  session->info.rows = size.rows;
  return {};
}

Result<void> LocalPtyService::close_local_pty(std::string_view id) {
  std::shared_ptr<LocalPtySession> session;
  {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return fail(terminal_not_found());
    session = std::move(it->second);
    sessions_.erase(it);
  }
  {
    std::lock_guard lock(session->child_mutex);
    if (!session->reaped) {
      // The shell leads its own process group; its jobs go with it.
      if (::kill(-session->pid, SIGKILL) != 0 && ::kill(session->pid, SIGKILL) != 0) {
        log::warn(kTarget, "local pty kill failed", {{"error", std::strerror(errno)}});
      }
      if (!reap_within(session->pid, options_.close_wait_ms)) reap_in_background(session->pid);
      session->reaped = true;
    }
  }
  events_->emit("local:removed", event_payload(LocalRemovedEvent{std::string(id)}));
  return {};
}

std::vector<LocalPtySessionInfo> LocalPtyService::list_local_ptys() const {
  std::lock_guard lock(mutex_);
  std::vector<LocalPtySessionInfo> out;
  out.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) {
    std::lock_guard info_lock(session->info_mutex);
    out.push_back(session->info);
  }
  return out;
}

void LocalPtyService::close_all_local_ptys() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) ids.push_back(id);
  }
  for (const auto& id : ids) (void)close_local_pty(id);
  {
    std::unique_lock lock(readers_->mutex);
    readers_->changed.wait_for(lock, std::chrono::milliseconds(options_.reader_drain_ms),
                               [this] { return readers_->running == 0; });
  }
  events_->detach();
}

}  // namespace korvelt
