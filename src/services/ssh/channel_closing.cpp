#include "services/ssh/channel_closing.h"

#include <libssh/callbacks.h>

#include <algorithm>

namespace korvelt {

namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr int kChunksPerStep = 8;

class ChannelClosing final : public SessionActivity {
 public:
  ChannelClosing(SshChannelPtr channel, SessionClock::time_point give_up_at)
      : channel_(std::move(channel)),
        give_up_at_(give_up_at),
        hold_until_(std::min(give_up_at, SessionClock::now() + kCommandEndWait)) {
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_exit_status_function = [](ssh_session, ssh_channel, int, void* self) {
      static_cast<ChannelClosing*>(self)->command_ended_ = true;
    };
    callbacks_.channel_exit_signal_function = [](ssh_session, ssh_channel, const char*, int, const char*, const char*,
                                                 void* self) { static_cast<ChannelClosing*>(self)->command_ended_ = true; };
    ssh_set_channel_callbacks(channel_.get(), &callbacks_);
    ssh_channel_send_eof(channel_.get());
  }

  // libssh keeps a freed channel until the server's close and calls its callbacks until then.
  ~ChannelClosing() override {
    if (channel_) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
  }

  Progress step(SessionClock::time_point now) override {
    if (!ssh_channel_is_closed(channel_.get()) && now < give_up_at_) {
      drop_buffered_output();
      return Progress::kRunning;
    }
    // Freeing answers the server's close with ours; at the limit it sends ours first.
    if (ssh_channel_is_open(channel_.get())) ssh_channel_close(channel_.get());
    ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
    channel_.reset();
    return Progress::kFinished;
  }

  std::optional<SessionClock::time_point> wake_at() const override {
    return command_ended_ ? give_up_at_ : std::min(give_up_at_, hold_until_);
  }

  bool holds_new_channels(SessionClock::time_point now) const override {
    return !command_ended_ && now < hold_until_ && !ssh_channel_is_closed(channel_.get());
  }

  // The polls may take the server's close off the socket, so the close is looked at after them.
  bool has_work_ready() const override {
    const bool output = ssh_channel_poll(channel_.get(), 0) > 0 || ssh_channel_poll(channel_.get(), 1) > 0;
    return output || ssh_channel_is_closed(channel_.get());
  }

  bool needs_pacing() const override { return false; }

 private:
  // Reading grants the server more window, which is sound while our end is still open.
  void drop_buffered_output() {
    char buffer[kReadChunk];
    for (int stream = 0; stream < 2; ++stream) {
      for (int i = 0; i < kChunksPerStep; ++i) {
        if (ssh_channel_read_nonblocking(channel_.get(), buffer, sizeof buffer, stream) <= 0) break;
      }
    }
  }

  SshChannelPtr channel_;
  SessionClock::time_point give_up_at_;
  SessionClock::time_point hold_until_;
  ssh_channel_callbacks_struct callbacks_{};
  bool command_ended_ = false;
};

}  // namespace

std::unique_ptr<SessionActivity> make_channel_closing(SshChannelPtr channel, SessionClock::time_point give_up_at) {
  return std::make_unique<ChannelClosing>(std::move(channel), give_up_at);
}

}  // namespace korvelt
