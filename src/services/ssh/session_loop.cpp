#include "services/ssh/session_loop.h"

#include <poll.h>
#include <pthread.h>

#include <libssh/callbacks.h>
#include <libssh/server.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <thread>

#include "base/logger.h"
#include "services/ssh/exec/exec_activity.h"
#include "services/ssh/forward/forward_runtime.h"
#include "services/ssh/sftp/sftp_upload_activity.h"
#include "services/ssh/ssh_log.h"
#include "services/terminal/output_flow.h"
#include "services/terminal/terminal_size.h"

namespace korvelt {

namespace {

constexpr std::size_t kReadChunk = 32768;
// Most shell output in one ssh:data event, so the page gets it in bounded scripts.
constexpr std::size_t kOutputEventBytes = 256 * 1024;
constexpr int kCommandsPerTurn = 64;
// The goodbye is flushed with a short bound; the peer may already be gone.
constexpr auto kGoodbyeLimit = std::chrono::milliseconds(500);
// After a turn that took output, how long the socket is left to gather more before the next read.
constexpr int kOutputGatherMs = 2;
// Bytes taken off the socket in one turn before the channels are served.
constexpr std::uint64_t kTakeInBytes = 256 * 1024;
// What one libssh read of the socket takes at most.
constexpr std::uint64_t kLibsshReadBytes = 4096;

enum class Ending { kNone, kShellClosed, kUserDisconnect, kWriteFailed, kConnectionLost };

class SessionLoop final : public SessionLoopAccess {
 public:
  explicit SessionLoop(SessionThreadParts parts) : parts_(std::move(parts)), id_(parts_.handle.id()) {
    ssh_set_blocking(parts_.session.get(), 0);
    ssh_callbacks_init(&shell_callbacks_);
    shell_callbacks_.userdata = this;
    shell_callbacks_.channel_exit_status_function = [](ssh_session, ssh_channel, int, void* self) {
      static_cast<SessionLoop*>(self)->shell_exited_ = true;
    };
    shell_callbacks_.channel_exit_signal_function = [](ssh_session, ssh_channel, const char*, int, const char*,
                                                        const char*, void* self) {
      static_cast<SessionLoop*>(self)->shell_exited_ = true;
    };
    // Any libssh call may take output off the socket, the buffer checks before a sleep
    // included; this notes it, so the output never waits for the next packet or the idle poll.
    // It takes nothing: the output stays buffered for the reader.
    shell_callbacks_.channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
      static_cast<SessionLoop*>(self)->output_arrived_ = true;
      return 0;
    };
    ssh_set_channel_callbacks(parts_.shell.get(), &shell_callbacks_);
    // Every libssh call may take bytes off the socket, not only the pump after a poll; the
    // counters see them all, and the packets sent.
    ssh_set_counters(parts_.session.get(), &transport_, &packets_);
    pump_ = ssh_event_new();
    if (pump_ != nullptr) ssh_event_add_session(pump_, parts_.session.get());
    if (parts_.flow) {
      gate_ = parts_.flow->open_gate(id_, [handle = parts_.handle] { handle.shared().commands.wake(); });
    }
  }

  ~SessionLoop() override {
    forwards_.reset();
    close_connection();
    if (gate_) parts_.flow->close_gate(id_);
  }

  void run() {
    last_inbound_ = SessionClock::now();
    start_forwards();
    while (ending_ == Ending::kNone) turn();
    finish();
  }

  void start_forwards() {
    forwards_ = std::make_unique<ForwardRuntime>(*this, parts_.handle, parts_.host_id, parts_.pool,
                                                 parts_.timings.forward_connect_limit, parts_.forward_openings);
    add_activity(forwards_->activity());
    forwards_->auto_start();
  }

  ssh_session session() override { return parts_.session.get(); }

  void add_watch(int fd, short events, std::function<void(short)> ready) override {
    remove_watch(fd);
    watches_.push_back(Watch{fd, events, std::move(ready)});
  }

  void remove_watch(int fd) override {
    std::erase_if(watches_, [fd](const Watch& watch) { return watch.fd == fd; });
  }

  void add_activity(std::unique_ptr<SessionActivity> activity) override {
    activities_.push_back(std::move(activity));
  }

  std::uint64_t packets_sent() const override { return packets_.out_packets; }
  std::uint64_t bytes_received() const override { return transport_.in_bytes; }

 private:
  struct Watch {
    int fd;
    short events;
    std::function<void(short)> ready;
  };

  void turn() {
    wait_for_traffic();
    serve_shell_output();
    if (ending_ != Ending::kNone) return;
    serve_activities();
    serve_commands();
    if (ending_ != Ending::kNone) return;
    flush_input();
    keep_alive();
  }

  void wait_for_traffic() {
    std::vector<pollfd> fds;
    const int socket = ssh_get_fd(parts_.session.get());
    short socket_events = POLLIN;
    if (ssh_get_poll_flags(parts_.session.get()) & SSH_WRITE_PENDING) socket_events |= POLLOUT;
    fds.push_back({socket, socket_events, 0});
    fds.push_back({parts_.handle.shared().commands.wake_fd(), POLLIN, 0});
    for (const auto& watch : watches_) fds.push_back({watch.fd, watch.events, 0});
    // Checked after the timeout's own libssh calls, which may take output off the socket too;
    // held output waits for the page instead.
    int timeout_ms = poll_timeout_ms();
    if (output_arrived_ && output_open()) timeout_ms = 0;
    // Under a flood the server's packets come a kilobyte or so apart, and waking for each cost
    // more than the reading. After a turn that took output the socket is left alone for a
    // moment (commands and the other watches still end the wait at once), so one read takes
    // what has gathered. The page takes output in batches of several milliseconds anyway.
    if (took_output_ && timeout_ms > 0) {
      ::poll(fds.data() + 1, fds.size() - 1, std::min(timeout_ms, kOutputGatherMs));
      timeout_ms = 0;
    }
    ::poll(fds.data(), fds.size(), timeout_ms);
    // Channel reads stop taking packets off the socket once a channel has seen its end of
    // file, so the socket is pumped here: exit statuses and closes must still arrive.
    if (fds[0].revents != 0 && pump_ != nullptr) take_in_arrived();
    if (fds[1].revents & POLLIN) parts_.handle.shared().commands.clear_wake();
    // Callbacks may add or remove watches; take the ready ones first.
    std::vector<std::pair<std::function<void(short)>, short>> ready;
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents != 0) ready.emplace_back(watches_[i - 2].ready, fds[i].revents);
    }
    for (auto& [callback, revents] : ready) callback(revents);
    note_inbound();
  }

  // libssh reads the socket kLibsshReadBytes at a time. What has already come is taken in at
  // once, until a read comes back short (the socket is empty) or kTakeInBytes are in, so a
  // channel then holds several packets and a forward hands them on in one send. Small packets
  // that keep trickling in do not hold the channels up.
  void take_in_arrived() {
    const std::uint64_t start = transport_.in_bytes;
    std::uint64_t seen = 0;
    do {
      seen = transport_.in_bytes;
      ssh_event_dopoll(pump_, 0);
    } while (transport_.in_bytes - seen >= kLibsshReadBytes && transport_.in_bytes - start < kTakeInBytes);
  }

  // Any byte from the server answers the keepalives, whichever libssh call read it.
  void note_inbound() {
    if (transport_.in_bytes == inbound_seen_) return;
    inbound_seen_ = transport_.in_bytes;
    last_inbound_ = SessionClock::now();
    unanswered_keepalives_ = 0;
  }

  int poll_timeout_ms() const {
    ssh_channel shell = parts_.shell.get();
    if (!pending_input_.empty() && ssh_channel_window_size(shell) > 0) return 0;
    const auto now = SessionClock::now();
    auto wake = last_activity_check() + parts_.timings.keepalive_interval;
    for (const auto& activity : all_activities()) {
      if (activity->has_work_ready()) return 0;
      if (const auto at = activity->wake_at()) wake = std::min(wake, *at);
    }
    const bool paced = std::ranges::any_of(activities_, [](const auto& activity) { return activity->needs_pacing(); });
    if (paced || !serial_jobs_.empty()) wake = std::min(wake, now + std::chrono::milliseconds(50));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, parts_.timings.idle_poll.count()));
  }

  SessionClock::time_point last_activity_check() const { return std::max(last_inbound_, last_keepalive_); }

  std::vector<SessionActivity*> all_activities() const {
    std::vector<SessionActivity*> out;
    if (!serial_jobs_.empty()) out.push_back(serial_jobs_.front().get());
    for (const auto& activity : activities_) out.push_back(activity.get());
    return out;
  }

  bool output_open() const { return !gate_ || gate_->is_open(); }

  static bool has_buffered_output(ssh_channel shell) {
    return ssh_channel_poll(shell, 0) > 0 || ssh_channel_poll(shell, 1) > 0;
  }

  // libssh grants the server a fresh window after any read that leaves its window below half,
  // however much it still buffers, so reads that left data behind would let the server send a
  // window more each time: under a flood libssh would hold ever more. Each read therefore takes
  // all that libssh holds, and a window is granted only when nothing is left: libssh never holds
  // more than one window. While the page is behind nothing is read, and that window holds the
  // server back.
  void serve_shell_output() {
    ssh_channel shell = parts_.shell.get();
    // Both streams share the window, so both are taken whenever anything is.
    took_output_ = false;
    if (output_open()) {
      output_arrived_ = false;
      for (const int stream : {0, 1}) took_output_ = take_buffered_output(shell, stream) || took_output_;
    }
    if (ssh_is_connected(parts_.session.get()) == 0 || ssh_get_status(parts_.session.get()) & SSH_CLOSED_ERROR) {
      ending_ = Ending::kConnectionLost;
    } else if ((ssh_channel_is_closed(shell) || (ssh_channel_is_eof(shell) && shell_exited_)) &&
               !has_buffered_output(shell)) {
      // The shell's last output may still wait for the page; it is shown before the end.
      ending_ = Ending::kShellClosed;
    }
  }

  // Sends everything libssh holds on `stream`, in ssh:data events of at most kOutputEventBytes;
  // true when there was any.
  bool take_buffered_output(ssh_channel shell, int stream) {
    const int buffered = ssh_channel_poll(shell, stream);
    if (buffered <= 0) return false;
    // One buffer serves every read: it grows to the largest window once instead of being
    // allocated and cleared for each read of a flood.
    if (read_buffer_.size() < static_cast<std::size_t>(buffered)) read_buffer_.resize(static_cast<std::size_t>(buffered));
    const int got = ssh_channel_read_nonblocking(shell, read_buffer_.data(), static_cast<std::uint32_t>(buffered), stream);
    if (got <= 0) return false;
    const std::string_view bytes(read_buffer_.data(), static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < bytes.size(); at += kOutputEventBytes) {
      const auto piece = bytes.substr(at, kOutputEventBytes);
      if (gate_) gate_->count_sent(piece.size());
      parts_.events->emit_ssh_data(id_, piece);
    }
    return true;
  }

  void serve_activities() {
    const auto now = SessionClock::now();
    while (!serial_jobs_.empty() && (front_started_ || !channels_held(now))) {
      front_started_ = true;
      if (serial_jobs_.front()->step(now) == SessionActivity::Progress::kRunning) break;
      serial_jobs_.pop_front();
      front_started_ = false;
    }
    // A cancelled job queued behind a long one answers now, not once that one ends.
    std::erase_if(serial_jobs_, [&, first = front_started_ ? serial_jobs_.front().get() : nullptr](
                                    const std::unique_ptr<SessionActivity>& job) {
      return job.get() != first && job->cancel_requested() &&
             job->step(now) == SessionActivity::Progress::kFinished;
    });
    std::erase_if(activities_, [now](const std::unique_ptr<SessionActivity>& activity) {
      return activity->step(now) == SessionActivity::Progress::kFinished;
    });
  }

  bool channels_held(SessionClock::time_point now) const {
    return std::ranges::any_of(activities_, [now](const auto& activity) { return activity->holds_new_channels(now); });
  }

  void serve_commands() {
    auto& queue = parts_.handle.shared().commands;
    for (int i = 0; i < kCommandsPerTurn && ending_ == Ending::kNone; ++i) {
      auto command = queue.try_take();
      if (!command) break;
      std::visit([this](auto& c) { handle(c); }, *command);
    }
  }

  void handle(WriteCommand& command) { pending_input_.append(command.bytes); }

  void handle(ResizeCommand& command) {
    const TerminalSize size = clamp_terminal_size(command.cols, command.rows);
    if (ssh_channel_change_pty_size(parts_.shell.get(), size.cols, size.rows) == SSH_ERROR) {
      log::warn(kSshLogTarget, "ssh resize error", {{"session", id_}, {"error", ssh_error_text(parts_.session.get())}});
    }
  }

  void handle(DisconnectCommand&) { ending_ = Ending::kUserDisconnect; }

  void handle(StartForwardCommand& command) { forwards_->start(std::move(command.rule)); }
  void handle(StopForwardCommand& command) { forwards_->stop(std::move(command.forward_id)); }
  void handle(ApplyForwardsCommand&) { forwards_->apply(); }

  void handle(ExecCommand& command) {
    serial_jobs_.push_back(make_exec_activity(*this, std::move(command)));
  }

  void handle(SftpUploadCommand& command) {
    serial_jobs_.push_back(make_sftp_upload_activity(*this, std::move(command), parts_.timings.sftp_request_limit));
  }

  // Typed input goes out as the server's window allows; the rest waits for the next turn.
  void flush_input() {
    ssh_channel shell = parts_.shell.get();
    while (!pending_input_.empty()) {
      const std::uint32_t window = ssh_channel_window_size(shell);
      if (window == 0) return;
      const auto size = static_cast<std::uint32_t>(std::min<std::size_t>({pending_input_.size(), window, kReadChunk}));
      const int written = ssh_channel_write(shell, pending_input_.data(), size);
      if (written < 0) {
        log::warn(kSshLogTarget, "ssh write error", {{"session", id_}, {"error", ssh_error_text(parts_.session.get())}});
        parts_.events->emit_ssh_error(id_, "Could not deliver input to the remote host.");
        ending_ = Ending::kWriteFailed;
        return;
      }
      if (written == 0) return;
      pending_input_.erase(0, static_cast<std::size_t>(written));
    }
  }

  // keepalive@openssh.com after each quiet interval; too many unanswered ones end the session.
  void keep_alive() {
    note_inbound();
    const auto now = SessionClock::now();
    if (now - last_activity_check() < parts_.timings.keepalive_interval) return;
    if (unanswered_keepalives_ >= parts_.timings.keepalive_max) {
      log::warn(kSshLogTarget, "ssh keepalive unanswered", {{"session", id_}});
      ending_ = Ending::kConnectionLost;
      return;
    }
    // A forward request waits for the server's answer, which counts as much as a keepalive's
    // would; a keepalive now would take that answer for its own.
    if (!forwards_->awaits_global_answer()) send_keepalive();
    ++unanswered_keepalives_;
    last_keepalive_ = now;
  }

  // libssh holds the answer to its last global request until the next one asks for it, and
  // the call that collects it sends nothing: the second call then sends. While an earlier
  // keepalive is still unanswered neither call sends.
  void send_keepalive() {
    const std::uint64_t before = packets_.out_packets;
    ssh_send_keepalive(parts_.session.get());
    if (packets_.out_packets == before) ssh_send_keepalive(parts_.session.get());
  }

  void finish() {
    auto& queue = parts_.handle.shared().commands;
    queue.close();
    release_pump();
    for (auto& activity : all_activities()) activity->abandon();
    serial_jobs_.clear();
    activities_.clear();
    watches_.clear();
    // Its channels and sockets go before the connection they belong to.
    forwards_.reset();
    // The final status event goes out before the state changes: whoever sees the final
    // state (the exit waits for it) may stop event delivery at once.
    switch (ending_) {
      case Ending::kUserDisconnect:
        parts_.handle.set_session_status(SessionState::kDisconnecting);
        parts_.events->emit_ssh_status(id_, SessionState::kDisconnecting, DisconnectReason::kUser);
        close_connection();
        parts_.events->emit_ssh_status(id_, SessionState::kDisconnected, DisconnectReason::kUser);
        parts_.handle.set_session_status(SessionState::kDisconnected);
        break;
      case Ending::kShellClosed: {
        // A shell that exited on its own over a sound connection is the user's doing.
        const bool by_user = shell_exited_;
        close_connection();
        parts_.events->emit_ssh_status(id_, SessionState::kDisconnected,
                                       by_user ? DisconnectReason::kUser : DisconnectReason::kNetwork);
        parts_.handle.set_session_status(SessionState::kDisconnected);
        break;
      }
      case Ending::kConnectionLost:
        close_connection();
        parts_.events->emit_ssh_status(id_, SessionState::kDisconnected, DisconnectReason::kNetwork);
        parts_.handle.set_session_status(SessionState::kDisconnected);
        break;
      case Ending::kWriteFailed:
        close_connection();
        parts_.events->emit_ssh_status(id_, SessionState::kFailed, DisconnectReason::kNetwork);
        parts_.handle.set_session_status(SessionState::kFailed);
        break;
      case Ending::kNone:
        break;
    }
  }

  void release_pump() {
    if (pump_ == nullptr) return;
    ssh_event_remove_session(pump_, parts_.session.get());
    ssh_event_free(pump_);
    pump_ = nullptr;
  }

  // The one way a session's connection ends: the shell closed, a goodbye when the
  // connection is still up, libssh's state freed and the socket closed. Safe to repeat.
  void close_connection() {
    if (!parts_.session) return;
    ssh_set_counters(parts_.session.get(), nullptr, nullptr);
    release_pump();
    if (ssh_channel shell = parts_.shell.get(); shell != nullptr && ssh_channel_is_open(shell)) {
      ssh_set_blocking(parts_.session.get(), 1);
      set_blocking_time_limit(parts_.session.get(), kGoodbyeLimit);
      ssh_channel_send_eof(shell);
      ssh_channel_close(shell);
    }
    parts_.shell.reset();
    end_client_session(std::move(parts_.session), parts_.socket, kGoodbyeLimit);
  }

  SessionThreadParts parts_;
  std::string id_;
  ssh_channel_callbacks_struct shell_callbacks_{};
  ssh_event pump_ = nullptr;
  std::shared_ptr<OutputGate> gate_;
  bool shell_exited_ = false;
  // Output libssh holds and the loop has not taken; the login may have left some.
  bool output_arrived_ = true;
  bool took_output_ = false;
  Ending ending_ = Ending::kNone;
  std::string pending_input_;
  std::string read_buffer_;
  std::vector<Watch> watches_;
  // Exec and upload commands run one after the other, in queue order.
  std::deque<std::unique_ptr<SessionActivity>> serial_jobs_;
  // The front job has begun: it goes on even while a given-up channel holds new ones back.
  bool front_started_ = false;
  std::vector<std::unique_ptr<SessionActivity>> activities_;
  // Stepped through an activity; declared after the activities, so it goes first.
  std::unique_ptr<ForwardRuntime> forwards_;
  ssh_counter_struct transport_{};
  ssh_counter_struct packets_{};
  std::uint64_t inbound_seen_ = 0;
  SessionClock::time_point last_inbound_{};
  SessionClock::time_point last_keepalive_{};
  int unanswered_keepalives_ = 0;
};

}  // namespace

bool start_session_thread(SessionThreadParts parts) {
  auto loop = std::make_unique<SessionLoop>(std::move(parts));
  try {
    std::thread thread([loop = std::move(loop)]() mutable {
      loop->run();
      loop.reset();
    });
    ::pthread_setname_np(thread.native_handle(), "ssh-session");
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace korvelt
