#include "services/ssh/channel_closing.h"

namespace korvelt {

namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr int kChunksPerStep = 8;

class ChannelClosing final : public SessionActivity {
 public:
  ChannelClosing(SshChannelPtr channel, SessionClock::time_point give_up_at)
      : channel_(std::move(channel)), give_up_at_(give_up_at) {
    ssh_channel_send_eof(channel_.get());
  }

  Progress step(SessionClock::time_point now) override {
    if (!ssh_channel_is_closed(channel_.get()) && now < give_up_at_) {
      drop_buffered_output();
      return Progress::kRunning;
    }
    // Freeing answers the server's close with ours; at the limit it sends ours first.
    if (ssh_channel_is_open(channel_.get())) ssh_channel_close(channel_.get());
    channel_.reset();
    return Progress::kFinished;
  }

  std::optional<SessionClock::time_point> wake_at() const override { return give_up_at_; }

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
};

}  // namespace

std::unique_ptr<SessionActivity> make_channel_closing(SshChannelPtr channel, SessionClock::time_point give_up_at) {
  return std::make_unique<ChannelClosing>(std::move(channel), give_up_at);
}

}  // namespace korvelt
