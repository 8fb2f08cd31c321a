#include "services/ssh/exec/exec_activity.h"

#include <algorithm>

#include "base/logger.h"
#include "services/ssh/channel_closing.h"
#include "services/ssh/ssh_log.h"

namespace korvelt {

namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr int kChunksPerStep = 8;

class ExecActivity final : public SessionActivity {
 public:
  ExecActivity(SessionLoopAccess& loop, ExecCommand command)
      : loop_(loop),
        session_(loop.session()),
        command_(std::move(command)),
        timeout_(std::chrono::milliseconds(std::max<std::uint64_t>(command_.timeout_ms, 1))) {}

  ~ExecActivity() override { close_channel(); }

  Progress step(SessionClock::time_point now) override {
    // The clock starts when the exec begins: one queued behind another has not used any of its time.
    if (!deadline_) deadline_ = now + timeout_;
    if (now >= *deadline_) return time_out(now);
    if (cancel_requested()) return cancelled(now);
    switch (stage_) {
      case Stage::kOpening:
        return open(now);
      case Stage::kRequesting:
        return request(now);
      case Stage::kReading:
        return read(now);
    }
    return Progress::kFinished;
  }

  // The deadline, or sooner the moment output that waits is due to go out.
  std::optional<SessionClock::time_point> wake_at() const override {
    const auto due = capture_ ? capture_->flush_due() : std::nullopt;
    if (!due || !deadline_) return deadline_ ? deadline_ : due;
    return std::min(*deadline_, *due);
  }

  bool has_work_ready() const override {
    if (stage_ != Stage::kReading || !channel_) return false;
    return ssh_channel_poll(channel_.get(), 0) > 0 || ssh_channel_poll(channel_.get(), 1) > 0;
  }

  void abandon() override { close_channel(); }

  bool cancel_requested() const override { return command_.cancel && command_.cancel->load(); }

 private:
  enum class Stage { kOpening, kRequesting, kReading };

  static void on_exit_status(ssh_session, ssh_channel, int status, void* self) {
    static_cast<ExecActivity*>(self)->exit_status_ = static_cast<std::uint32_t>(status);
  }

  Progress open(SessionClock::time_point now) {
    if (!channel_) {
      channel_.reset(ssh_channel_new(session_));
      if (!channel_) return reply_error("Could not open probe channel: " + channel_open_error_text(session_));
    }
    const int rc = ssh_channel_open_session(channel_.get());
    if (rc == SSH_AGAIN) return Progress::kRunning;
    if (rc != SSH_OK) {
      channel_.reset();
      return reply_error("Could not open probe channel: " + channel_open_error_text(session_));
    }
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_exit_status_function = &ExecActivity::on_exit_status;
    ssh_set_channel_callbacks(channel_.get(), &callbacks_);
    stage_ = Stage::kRequesting;
    return request(now);
  }

  // The server's answer to the request is not awaited: a refusal shows as the channel ending.
  Progress request(SessionClock::time_point now) {
    const int rc = ssh_channel_request_exec(channel_.get(), command_.command.c_str());
    if (rc == SSH_ERROR) {
      const std::string detail = ssh_error_text(session_);
      close_channel();
      return reply_error("Could not exec probe: " + detail);
    }
    stage_ = Stage::kReading;
    deadline_ = now + timeout_;
    capture_.emplace(command_.max_output_bytes, command_.sink, now);
    return Progress::kRunning;
  }

  Progress read(SessionClock::time_point now) {
    char buffer[kReadChunk];
    for (int stream = 0; stream < 2; ++stream) {
      for (int i = 0; i < kChunksPerStep; ++i) {
        const int got = ssh_channel_read_nonblocking(channel_.get(), buffer, sizeof buffer, stream);
        if (got <= 0) break;
        capture_->take(stream == 0 ? ExecStream::kStdout : ExecStream::kStderr,
                       std::string_view(buffer, static_cast<std::size_t>(got)), now);
      }
    }
    capture_->tick(now);
    const bool ended = ssh_channel_is_closed(channel_.get()) ||
                       (ssh_channel_is_eof(channel_.get()) && exit_status_.has_value() && !has_work_ready());
    if (!ended) return Progress::kRunning;
    capture_->finish();
    ssh_channel_send_eof(channel_.get());
    close_channel();
    RemoteExecOutput output = std::move(capture_->output());
    output.exit_status = exit_status_;
    command_.reply.set_value(std::move(output));
    return Progress::kFinished;
  }

  // Output still pending is never fed to the sink; the captures are dropped.
  Progress time_out(SessionClock::time_point now) {
    log::warn(kSshLogTarget, "oneshot exec timed out");
    give_up_channel(now);
    return reply_error("Remote probe timed out.");
  }

  // Only the channel is ended: a cancelled command's own watcher ends its work once its input
  // ends. A signal request would have the server signal the command's group first, ending the
  // shells between the watcher and what they started, which then falls out of its reach.
  Progress cancelled(SessionClock::time_point now) {
    give_up_channel(now);
    return reply_error(std::string(kExecCancelled));
  }

  // A running command's channel ends beside the next commands, our close after the server's.
  void give_up_channel(SessionClock::time_point now) {
    if (channel_ && stage_ == Stage::kReading && ssh_channel_is_open(channel_.get())) {
      ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
      loop_.add_activity(make_channel_closing(std::move(channel_), now + kChannelCloseWait));
    }
    close_channel();
  }

  Progress reply_error(std::string message) {
    command_.reply.set_value(fail(AppError::conflict(std::move(message))));
    return Progress::kFinished;
  }

  // libssh keeps a closed channel until the server's close arrives and calls its callbacks
  // until then: they must not outlive this activity.
  void close_channel() {
    if (!channel_) return;
    if (stage_ != Stage::kOpening) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
    if (ssh_channel_is_open(channel_.get())) ssh_channel_close(channel_.get());
    channel_.reset();
  }

  SessionLoopAccess& loop_;
  ssh_session session_;
  ExecCommand command_;
  std::chrono::milliseconds timeout_;
  std::optional<SessionClock::time_point> deadline_;
  Stage stage_ = Stage::kOpening;
  SshChannelPtr channel_;
  ssh_channel_callbacks_struct callbacks_{};
  std::optional<ExecCapture> capture_;
  std::optional<std::uint32_t> exit_status_;
};

}  // namespace

std::unique_ptr<SessionActivity> make_exec_activity(SessionLoopAccess& loop, ExecCommand command) {
  return std::make_unique<ExecActivity>(loop, std::move(command));
}

}  // namespace korvelt
