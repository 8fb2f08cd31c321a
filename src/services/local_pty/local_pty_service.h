#pragma once
// The open local terminals: shells on pseudo-terminals, kept by id. Every operation is
// safe from any thread (the commands call it on the main thread, the assistant from
// workers) and none waits on the shell: input is queued. Each terminal has one thread of
// its own that turns its output into local:data events, writes its queued input as the
// terminal takes it, and never removes the terminal.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/app_error.h"
#include "base/unique_fd.h"
#include "records/local_pty_records.h"

namespace korvelt {

class App;
class EventRelay;
class OutputFlow;

// One open terminal, shared by the service's map and its own thread, which reads its
// output and writes its queued input. Each part has a lock of its own; none is held
// while another of the same terminal is taken.
struct LocalPtySession {
  std::mutex info_mutex;
  LocalPtySessionInfo info;
  std::mutex child_mutex;
  pid_t pid = -1;
  bool reaped = false;
  std::mutex control_mutex;
  UniqueFd master;
  // Input waiting for the terminal's thread; `wake` (an eventfd) tells it about new input
  // and about the end. After `ended` nothing is taken any more.
  std::mutex input_mutex;
  std::condition_variable ended_changed;
  std::string input;
  bool stopping = false;
  bool ended = false;
  UniqueFd wake;
};

// Starts `body` on a detached thread of that name; the system's text when no thread could
// be started.
using ThreadStarter = std::function<std::optional<std::string>(const std::string& name, std::function<void()> body)>;
std::optional<std::string> start_named_thread(const std::string& name, std::function<void()> body);

struct LocalPtyOptions {
  // How long a close waits for the shell to leave after the hang-up before killing the
  // terminal's processes.
  int hangup_wait_ms = 200;
  // How long a close waits for the killed shell before reaping it in the background.
  int close_wait_ms = 500;
  // How long a close waits for the terminal's thread to end.
  int thread_stop_wait_ms = 500;
  // How long the exit waits for the reader threads to report their end.
  int reader_drain_ms = 1000;
  // Most input bytes a terminal holds that its program has not read yet.
  std::size_t input_queue_limit = 1024 * 1024;
  ThreadStarter start_thread = start_named_thread;
};

class LocalPtyService {
 public:
  explicit LocalPtyService(App& app, LocalPtyOptions options = {});
  ~LocalPtyService();
  LocalPtyService(const LocalPtyService&) = delete;
  LocalPtyService& operator=(const LocalPtyService&) = delete;

  Result<LocalPtySessionInfo> open_local_pty(std::uint16_t cols, std::uint16_t rows,
                                             const std::optional<std::string>& shell);
  // Queues the bytes for the terminal's thread; CONFLICT when the terminal has ended or
  // already holds as much unread input as it may.
  Result<void> write_local_pty(std::string_view id, std::string_view bytes);
  Result<void> resize_local_pty(std::string_view id, std::uint16_t cols, std::uint16_t rows);
  // Hangs up every process of the terminal's session, kills what is left, ends its
  // thread (which emits "exited" and closes the terminal) and emits local:removed.
  Result<void> close_local_pty(std::string_view id);
  std::vector<LocalPtySessionInfo> list_local_ptys() const;
  // At exit: closes every terminal (failures ignored), waits briefly for the readers to
  // report their end, then stops delivering events: the application is going away.
  void close_all_local_ptys();

  // Counts the reader threads still running; shared with them, as they may outlive the service.
  struct ReaderCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
  };

 private:
  std::shared_ptr<LocalPtySession> find(std::string_view id) const;
  bool start_reader(const std::string& id, const std::shared_ptr<LocalPtySession>& session);
  void end_processes(LocalPtySession& session) const;
  void stop_thread(LocalPtySession& session) const;

  LocalPtyOptions options_;
  std::shared_ptr<EventRelay> events_;
  std::shared_ptr<OutputFlow> flow_;
  std::shared_ptr<ReaderCount> readers_ = std::make_shared<ReaderCount>();
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<LocalPtySession>> sessions_;
};

// The program a new terminal runs: the requested one unchanged, else $SHELL, else the
// account's login shell, else /bin/sh.
std::string choose_local_shell(const std::optional<std::string>& requested);

}  // namespace korvelt
