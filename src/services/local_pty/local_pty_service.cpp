/*
 * Runs local shells, each on a pseudo-terminal with a detached thread that polls the master and an
 * eventfd. Callers never read or write the master themselves: input is queued in the session under
 * its mutex and the eventfd wakes the thread. A session is shared between the map and its thread,
 * so its descriptors last until both let go. Closing takes it out of the map, ends its processes,
 * then stops the thread. The event relay and the count of running threads are shared too, so a
 * late thread can finish after the service is gone.
 */
#include "services/local_pty/local_pty_service.h"

#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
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
#include "base/clock.h"
#include "base/logger.h"
#include "records/local_pty_record_writers.h"
#include "services/local_pty/pty_spawn.h"
#include "services/local_pty/terminal_processes.h"
#include "services/terminal/event_relay.h"
#include "services/terminal/output_flow.h"
#include "services/terminal/terminal_size.h"

namespace korvelt {

namespace {

constexpr std::string_view kTarget = "korvelt_terminal_lib::local_pty";
constexpr std::size_t kReadBlock = 8192;
// Most output gathered into one local:data event when the shell writes faster than we read.
constexpr std::size_t kOutputBatch = 64 * 1024;

AppError terminal_not_found() { return AppError::not_found("Local terminal"); }

void emit_status(EventRelay& events, const std::string& id, LocalPtyStatus status) {
  events.emit("local:status", event_payload(LocalStatusEvent{id, status}));
}

// Reaps the child within `wait_ms`; true when it has ended.
bool reap_within(pid_t pid, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    // An error other than EINTR, such as ECHILD, means there is no child left to wait for and
    // counts as ended.
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    // Tested after the wait, so a limit of 0 ms still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Waits without a limit on a detached thread, so a slow child is still collected and leaves no
// zombie while the caller moves on.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// A terminal that will not be registered: its processes go, its descriptors close with it.
void discard(LocalPtySession& session) {
  ::kill(-session.pid, SIGKILL);
  ::kill(session.pid, SIGKILL);
  reap_in_background(session.pid);
  // The background thread now does the waiting; end_processes returns at once when it sees this
  // flag.
  session.reaped = true;
}

// Wakes add up in the eventfd's counter, so several sent before the thread looks become one. The
// descriptor is non-blocking, so the caller is not held up.
void signal_wake(const LocalPtySession& session) {
  const std::uint64_t one = 1;
  (void)::write(session.wake.get(), &one, sizeof one);
}

enum class Turn { kGoOn, kEnd };

// Everything the shell has written so far, up to one batch, as one local:data event,
// counted at the output gate. EIO is how the master reports that every holder of the
// terminal's other side is gone: the normal end.
Turn read_output(EventRelay& events, const std::string& id, int master, std::string& batch, OutputGate* gate) {
  batch.clear();
  char block[kReadBlock];
  ssize_t got = 0;
  // The limit is tested before each read, so a batch can pass it by almost one block: 65535 bytes
  // plus a full 8192 makes 73727.
  while (batch.size() < kOutputBatch) {
    got = ::read(master, block, sizeof block);
    if (got <= 0) break;
    batch.append(block, static_cast<std::size_t>(got));
  }
  // Output gathered before an error or the end is sent first. The failing read is then met again
  // on the next turn with an empty batch, so the last output is not lost.
  if (!batch.empty()) {
    if (gate != nullptr) gate->count_sent(batch.size());
    events.emit_output("local:data", id, batch);
    return Turn::kGoOn;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Turn::kGoOn;
  // A read of 0 bytes and EIO both skip the warning and end the loop quietly.
  if (got < 0 && errno != EIO) {
    log::warn(kTarget, "local pty read error", {{"session", id}, {"error", std::strerror(errno)}});
    events.emit("local:error", event_payload(LocalErrorEvent{id, "The local terminal closed unexpectedly."}));
  }
  return Turn::kEnd;
}

// Writes what the terminal takes now; the rest waits for the next time it polls writable.
void write_input(EventRelay& events, const std::string& id, int master, LocalPtySession& session) {
  std::lock_guard lock(session.input_mutex);
  while (!session.input.empty()) {
    const ssize_t written = ::write(master, session.input.data(), session.input.size());
    if (written > 0) {
      // A short write keeps the rest in order: if 4 of 10 queued bytes are taken, 6 stay at the
      // front.
      session.input.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) return;
    log::warn(kTarget, "local pty write failed", {{"session", id}, {"error", std::strerror(errno)}});
    events.emit("local:error", event_payload(LocalErrorEvent{id, "Could not deliver input to the local terminal."}));
    // Dropping the queue stops the loop from asking for POLLOUT again and repeating the same
    // error; output goes on being read.
    session.input.clear();
    return;
  }
}

// The terminal's own thread: output and queued input on one non-blocking master, woken
// by the eventfd for new input, for the end and when held output may flow again. While
// the page is behind, the master is not read: the shell then blocks on a full terminal
// buffer, so nothing is lost and nothing piles up.
void pump_local_pty_output(const std::shared_ptr<EventRelay>& events, const std::string& id,
                           const std::shared_ptr<LocalPtySession>& session, const std::shared_ptr<OutputGate>& gate) {
  const int master = session->master.get();
  std::string batch;
  while (true) {
    bool has_input = false;
    {
      std::lock_guard lock(session->input_mutex);
      if (session->stopping) break;
      has_input = !session->input.empty();
    }
    // Sampled once per turn and used again after poll, so the master is read only on a turn that
    // asked for output.
    const bool output_open = !gate || gate->is_open();
    const auto wanted = static_cast<short>((output_open ? POLLIN : 0) | (has_input ? POLLOUT : 0));
    // poll reports a hang-up even when no events are asked for, so an idle master is masked with
    // -1; otherwise the loop would spin while output is held back.
    pollfd fds[2] = {{wanted != 0 ? master : -1, wanted, 0}, {session->wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Emptying the counter keeps the next poll from returning at once. Input queued after
    // has_input was sampled is not missed, because its wake starts another turn that samples
    // again.
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)::read(session->wake.get(), &count, sizeof count);
    }
    // Hang-up and error also lead to a read, which collects what is still buffered and tells a
    // normal end from a failure.
    if (output_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
        read_output(*events, id, master, batch, gate.get()) == Turn::kEnd) {
      break;
    }
    if (fds[0].revents & POLLOUT) write_input(*events, id, master, *session);
  }
  {
    // Set under the mutex that write_local_pty holds while it queues, so input is either queued
    // before the end or refused, never accepted afterwards.
    std::lock_guard lock(session->input_mutex);
    session->ended = true;
    session->input.clear();
  }
  session->ended_changed.notify_all();
  {
    // The record changes before the event goes out, so a listener that lists the terminals on
    // "exited" already sees that status.
    std::lock_guard lock(session->info_mutex);
    session->info.status = LocalPtyStatus::kExited;
  }
  emit_status(*events, id, LocalPtyStatus::kExited);
}

}  // namespace

// A requested shell is used as given, with no check. Otherwise an unset or empty SHELL falls
// through to the user's passwd entry, and an empty one there to /bin/sh.
std::string choose_local_shell(const std::optional<std::string>& requested) {
  if (requested) return *requested;
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell != '\0') return shell;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_shell != nullptr &&
                                                     *entry->pw_shell != '\0') {
    return entry->pw_shell;
  }
  return "/bin/sh";
}

// The output flow is looked up once, here. If none is registered by then, the terminals run
// without gates and their output is never held back.
LocalPtyService::LocalPtyService(App& app, LocalPtyOptions options)
    : options_(options), events_(std::make_shared<EventRelay>(&app)), flow_(app.registry().find<OutputFlow>()) {}

// Terminal threads hold the relay through their own shared pointer and may outlive the service, so
// it is detached explicitly.
LocalPtyService::~LocalPtyService() { events_->detach(); }

// Once the shell has been spawned, each later failure must go through discard, or a shell nobody
// can reach would keep running.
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
  auto session = std::make_shared<LocalPtySession>();
  session->pid = child.pid;
  session->master = std::move(child.master);
  // The terminal's thread reads and writes the one master without ever blocking on it.
  const int flags = ::fcntl(session->master.get(), F_GETFL);
  // The other flags are kept. read_output relies on O_NONBLOCK: it reads until nothing is left,
  // and a blocking master would stall it there, deaf to wakes.
  if (flags < 0 || ::fcntl(session->master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    log::warn(kTarget, "clone pty reader failed", {{"error", std::strerror(errno)}});
    discard(*session);
    return fail(AppError::conflict("Could not read from the local terminal."));
  }
  session->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!session->wake.valid()) {
    log::warn(kTarget, "take pty writer failed", {{"error", std::strerror(errno)}});
    discard(*session);
    return fail(AppError::conflict("Could not write to the local terminal."));
  }

  session->info = LocalPtySessionInfo{id, "Local", shell, LocalPtyStatus::kRunning, size.cols, size.rows};
  // Copied before the session is shared; after that other threads may change the record, and
  // reading it would need info_mutex.
  const LocalPtySessionInfo info = session->info;
  {
    // Registered before any event is sent, so a call made in answer to one finds the terminal.
    std::lock_guard lock(mutex_);
    sessions_[id] = session;
  }
  // Both events precede the thread's start, so the "exited" of a shell that ends at once cannot
  // overtake them.
  emit_status(*events_, id, LocalPtyStatus::kStarting);
  emit_status(*events_, id, LocalPtyStatus::kRunning);
  if (!start_reader(id, session)) {
    // Without its thread the terminal could neither show output nor take input.
    {
      std::lock_guard lock(mutex_);
      sessions_.erase(id);
    }
    discard(*session);
    return fail(AppError::conflict("Could not start the local terminal reader."));
  }
  return info;
}

namespace {
void reader_finished(LocalPtyService::ReaderCount& count) {
  std::lock_guard lock(count.mutex);
  --count.running;
  count.changed.notify_all();
}
}  // namespace

// Returns nothing on success and the error text when the system refuses a thread. The name is set
// before detaching, since the handle no longer refers to the thread afterwards.
std::optional<std::string> start_named_thread(const std::string& name, std::function<void()> body) {
  try {
    std::thread thread(std::move(body));
    ::pthread_setname_np(thread.native_handle(), name.c_str());
    thread.detach();
    return std::nullopt;
  } catch (const std::system_error& error) {
    return error.what();
  }
}

bool LocalPtyService::start_reader(const std::string& id, const std::shared_ptr<LocalPtySession>& session) {
  {
    // Counted before the thread exists, so close_all_local_ptys cannot see zero while one is
    // starting. A failed start takes the count back.
    std::lock_guard lock(readers_->mutex);
    ++readers_->running;
  }
  // Linux keeps thread names to 15 bytes; the id's first characters are enough to tell
  // terminals apart in a process listing.
  const std::string name = ("local-pty-" + id).substr(0, 15);
  std::shared_ptr<OutputGate> gate;
  if (flow_) {
    // The callback holds the session weakly: a strong reference would keep its master open for as
    // long as the gate keeps the callback.
    gate = flow_->open_gate(id, [held = std::weak_ptr<LocalPtySession>(session)] {
      if (auto alive = held.lock()) signal_wake(*alive);
    });
  }
  // The thread captures shared pointers and not the service itself, which may be destroyed first.
  const auto failure = options_.start_thread(name, [count = readers_, events = events_, id, session = session,
                                                    gate = std::move(gate)]() mutable {
    pump_local_pty_output(events, id, session, gate);
    // Let go before the count drops, so a count of zero means the threads no longer hold any
    // session.
    session.reset();
    reader_finished(*count);
  });
  if (!failure) return true;
  log::warn(kTarget, "spawn reader thread failed", {{"error", *failure}});
  if (flow_) flow_->close_gate(id);
  reader_finished(*readers_);
  return false;
}

// The caller gets a share of the session, so it stays valid after the lock is released even if
// another thread closes the terminal.
std::shared_ptr<LocalPtySession> LocalPtyService::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(std::string(id));
  return it == sessions_.end() ? nullptr : it->second;
}

Result<void> LocalPtyService::write_local_pty(std::string_view id, std::string_view bytes) {
  const auto session = find(id);
  if (!session) return fail(terminal_not_found());
  if (bytes.empty()) return {};
  {
    std::lock_guard lock(session->input_mutex);
    if (session->ended) {
      log::warn(kTarget, "local pty write failed", {{"session", std::string(id)}, {"error", "the terminal has ended"}});
      return fail(AppError::conflict("Could not deliver input to the local terminal."));
    }
    // Input is taken whole or not at all. With a limit of 1000 and 990 bytes queued, 10 more fit
    // and 11 are refused, leaving the queue as it was.
    if (session->input.size() + bytes.size() > options_.input_queue_limit) {
      log::warn(kTarget, "local pty input refused", {{"session", std::string(id)}, {"queued", std::to_string(session->input.size())}});
      return fail(AppError::conflict("The local terminal is not taking input this fast; try again once it has caught up."));
    }
    session->input.append(bytes);
  }
  // Sent after the mutex is released, so the woken thread does not run straight into a held lock.
  signal_wake(*session);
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
  // Recorded only after the terminal accepted the size, so a failed resize leaves the listed one
  // unchanged.
  std::lock_guard lock(session->info_mutex);
  session->info.cols = size.cols;
  session->info.rows = size.rows;
  return {};
}

Result<void> LocalPtyService::close_local_pty(std::string_view id) {
  std::shared_ptr<LocalPtySession> session;
  {
    // Removal under the lock makes one caller the closer; a second close of the same id gets not
    // found. The slow steps follow without the lock, so other terminals stay usable.
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return fail(terminal_not_found());
    session = std::move(it->second);
    sessions_.erase(it);
  }
  if (flow_) flow_->close_gate(std::string(id));
  // Processes end before the thread is stopped, so it can still read what they write on the way
  // out.
  end_processes(*session);
  stop_thread(*session);
  events_->emit("local:removed", event_payload(LocalRemovedEvent{std::string(id)}));
  return {};
}

// Background jobs live in process groups of their own but in the shell's session: all of
// them get the hang-up a closing terminal gives, and what survives it is killed.
void LocalPtyService::end_processes(LocalPtySession& session) const {
  std::lock_guard lock(session.child_mutex);
  // A collected pid may already belong to another process, so nothing is signalled after that.
  if (session.reaped) return;
  signal_terminal_session(session.pid, SIGHUP);
  if (::kill(session.pid, SIGHUP) != 0 && errno != ESRCH) {
    log::warn(kTarget, "local pty kill failed", {{"error", std::strerror(errno)}});
  }
  // The shell gets hangup_wait_ms to leave by itself, then SIGKILL and close_wait_ms more. After
  // that a background thread takes over the wait, which bounds the time spent here.
  if (!reap_within(session.pid, options_.hangup_wait_ms)) {
    signal_terminal_session(session.pid, SIGKILL);
    if (::kill(session.pid, SIGKILL) != 0 && errno != ESRCH) {
      log::warn(kTarget, "local pty kill failed", {{"error", std::strerror(errno)}});
    }
    if (!reap_within(session.pid, options_.close_wait_ms)) reap_in_background(session.pid);
  }
  // Jobs that ignored the hang-up outlive a shell that left at once.
  signal_terminal_session(session.pid, SIGKILL);
  session.reaped = true;
}

// The thread wakes, emits "exited" and lets go of its share, which closes the master.
void LocalPtyService::stop_thread(LocalPtySession& session) const {
  std::unique_lock lock(session.input_mutex);
  session.stopping = true;
  signal_wake(session);
  // The wait releases input_mutex, which the thread needs to see stopping and to set ended. A
  // thread that has already ended satisfies it at once, and a stuck one delays the close only
  // until the timeout.
  session.ended_changed.wait_for(lock, std::chrono::milliseconds(options_.thread_stop_wait_ms),
                                 [&] { return session.ended; });
}

std::vector<LocalPtySessionInfo> LocalPtyService::list_local_ptys() const {
  std::lock_guard lock(mutex_);
  std::vector<LocalPtySessionInfo> out;
  out.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) {
    // Here info_mutex is taken while mutex_ is held. Code holding info_mutex must therefore not
    // ask for mutex_, or the two could deadlock.
    std::lock_guard info_lock(session->info_mutex);
    out.push_back(session->info);
  }
  return out;
}

void LocalPtyService::close_all_local_ptys() {
  std::vector<std::string> ids;
  {
    // The ids are copied first because close_local_pty takes this same mutex and erases from the
    // map.
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) ids.push_back(id);
  }
  // The result is ignored: a terminal that another caller closed meanwhile only gives not found.
  for (const auto& id : ids) (void)close_local_pty(id);
  {
    // One shared limit covers all remaining threads. The relay is detached after it, so their last
    // events can still go out.
    std::unique_lock lock(readers_->mutex);
    readers_->changed.wait_for(lock, std::chrono::milliseconds(options_.reader_drain_ms),
                               [this] { return readers_->running == 0; });
  }
  events_->detach();
}

}  // namespace korvelt
