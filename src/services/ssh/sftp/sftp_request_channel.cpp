#include "services/ssh/sftp/sftp_request_channel.h"

#include <poll.h>

#include <algorithm>

namespace korvelt {

namespace {

// The most handed to the channel in one call.
constexpr std::size_t kSendPiece = 64 * 1024;
constexpr std::size_t kReadPiece = 64 * 1024;
// libssh lets the server send this much ahead by itself.
constexpr std::size_t kLibraryWindow = 1280000;
// Sent bytes are dropped from the front of the queue once they are this many.
constexpr std::size_t kCompactAt = 1024 * 1024;
// The most taken in one turn before the waiter looks at its reply and deadline again, so
// a server that never stops sending cannot hold it.
constexpr std::size_t kReceiveTurn = 16 * 1024 * 1024;
// Bytes of a reply still coming in that count as progress on the waits.
constexpr std::size_t kProgressBytes = 4 * 1024;

SftpError deadline_error(std::string text) { return {SftpError::Kind::kDeadline, std::move(text)}; }
SftpError protocol_error(std::string text) { return {SftpError::Kind::kProtocol, std::move(text)}; }

}  // namespace

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit < std::chrono::seconds(1) || limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
  if (limit == std::chrono::seconds(1)) return "1 second";
  return std::to_string(limit.count() / 1000) + " seconds";
}

std::string no_answer_text(std::chrono::milliseconds limit) {
  return "the server did not answer within " + duration_text(limit);
}

SftpRequestChannel::SftpRequestChannel(ssh_session session, SshChannelPtr channel,
                                       std::chrono::milliseconds request_limit)
    : session_(session), channel_(std::move(channel)), limit_(request_limit), buffer_(kReadPiece) {}

SftpRequestChannel::~SftpRequestChannel() {
  // Non-blocking: the goodbye goes out with the connection's own.
  if (channel_ && ssh_channel_is_open(channel_.get())) {
    ssh_channel_send_eof(channel_.get());
    ssh_channel_close(channel_.get());
  }
}

void SftpRequestChannel::send(std::uint32_t id, std::string request) {
  if (failure_) return;
  out_ += request;
  outstanding_[id] = Clock::now();
}

void SftpRequestChannel::forget(std::uint32_t id) {
  if (arrived_.erase(id) > 0) return;
  if (outstanding_.contains(id)) forgotten_.insert(id);
}

void SftpRequestChannel::bound(Clock::time_point deadline, std::string text) {
  bound_ = Bound{deadline, std::move(text)};
}

void SftpRequestChannel::want_window(std::size_t bytes) {
  if (bytes <= window_) return;
  window_ = bytes;
  since_grown_ = window_;  // grown with the next read
}

SftpRequestChannel::Awaited SftpRequestChannel::start() {
  begin();
  return await(0);
}

void SftpRequestChannel::begin() {
  out_ += sftp::init_request();
  outstanding_[0] = Clock::now();  // the version reply carries no id; ours start at 1
}

bool SftpRequestChannel::pump(Clock::time_point now) {
  if (failure_) return false;
  const bool moved = move_bytes();
  if (const auto late = due(); !failure_ && late && now >= *late) failed(deadline_error(no_answer_text(limit_)));
  return moved;
}

std::optional<SftpRequestChannel::Clock::time_point> SftpRequestChannel::due() const {
  auto oldest = Clock::time_point::max();
  for (const auto& [id, queued] : outstanding_) {
    if (!forgotten_.contains(id)) oldest = std::min(oldest, queued);
  }
  if (oldest == Clock::time_point::max()) return std::nullopt;
  return std::max(oldest, last_progress_) + limit_;
}

bool SftpRequestChannel::has_work_ready() const {
  if (failure_) return false;
  if (ssh_channel_poll(channel_.get(), 0) > 0 || ssh_channel_poll(channel_.get(), 1) > 0) return true;
  return unsent() > 0 && ssh_channel_window_size(channel_.get()) > 0;
}

SftpRequestChannel::Awaited SftpRequestChannel::failed(SftpError error) {
  if (!failure_) failure_ = std::move(error);
  return std::unexpected(*failure_);
}

void SftpRequestChannel::break_off(std::string text) {
  if (!failure_) failure_ = protocol_error(std::move(text));
}

std::optional<sftp::ReplyPacket> SftpRequestChannel::take_arrived(std::uint32_t id) {
  auto found = arrived_.find(id);
  if (found == arrived_.end()) return std::nullopt;
  sftp::ReplyPacket reply = std::move(found->second.reply);
  arrived_.erase(found);
  return reply;
}

std::expected<void, SftpError> SftpRequestChannel::wait(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (bound_ && now >= bound_->deadline) return std::unexpected(deadline_error(bound_->text));
  if (now >= deadline) return std::unexpected(deadline_error(no_answer_text(limit_)));
  return exchange(bound_ ? std::min(deadline, bound_->deadline) : deadline);
}

SftpRequestChannel::Awaited SftpRequestChannel::await(std::uint32_t id) {
  while (true) {
    if (auto reply = take_arrived(id)) return std::move(*reply);
    if (failure_) return std::unexpected(*failure_);
    if (!outstanding_.contains(id)) return std::unexpected(protocol_error("no such request"));
    if (auto moved = wait(deadline_of(id)); !moved) return failed(std::move(moved.error()));
  }
}

std::optional<sftp::ReplyPacket> SftpRequestChannel::take_first(const std::function<bool(std::uint32_t)>& mine) {
  auto first = arrived_.end();
  for (auto at = arrived_.begin(); at != arrived_.end(); ++at) {
    if (mine(at->first) && (first == arrived_.end() || at->second.order < first->second.order)) first = at;
  }
  if (first == arrived_.end()) return std::nullopt;
  sftp::ReplyPacket reply = std::move(first->second.reply);
  arrived_.erase(first);
  return reply;
}

SftpRequestChannel::Awaited SftpRequestChannel::await_any(const std::function<bool(std::uint32_t)>& mine) {
  while (true) {
    if (auto reply = take_first(mine)) return std::move(*reply);
    if (failure_) return std::unexpected(*failure_);
    auto oldest = Clock::time_point::max();
    for (const auto& [id, queued] : outstanding_) {
      if (mine(id) && !forgotten_.contains(id)) oldest = std::min(oldest, queued);
    }
    if (oldest == Clock::time_point::max()) return std::unexpected(protocol_error("no request is waiting"));
    if (auto moved = wait(std::max(oldest, last_progress_) + limit_); !moved) return failed(std::move(moved.error()));
  }
}

SftpRequestChannel::Clock::time_point SftpRequestChannel::deadline_of(std::uint32_t id) const {
  return std::max(outstanding_.at(id), last_progress_) + limit_;
}

// Moves what can move; when nothing could, waits for the socket until `deadline`.
std::expected<void, SftpError> SftpRequestChannel::exchange(Clock::time_point deadline) {
  const bool moved = move_bytes();
  if (failure_) return std::unexpected(*failure_);
  if (moved) return {};
  pollfd socket{ssh_get_fd(session_), POLLIN, 0};
  if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) socket.events |= POLLOUT;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  ::poll(&socket, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000)));
  return {};
}

bool SftpRequestChannel::move_bytes() {
  bool moved = flush();
  moved = receive() || moved;
  // Reading may take a grant of window and no bytes: what it lets out goes now, or the
  // server waits for the rest of a request while we wait for its reply.
  return flush() || moved;
}

bool SftpRequestChannel::flush() {
  bool moved = false;
  while (out_start_ < out_.size()) {
    const std::uint32_t window = ssh_channel_window_size(channel_.get());
    if (window == 0) break;
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>({out_.size() - out_start_, window, kSendPiece}));
    const int written = ssh_channel_write(channel_.get(), out_.data() + out_start_, size);
    if (written < 0) {
      break_off(ssh_error_text(session_));
      return moved;
    }
    if (written == 0) break;
    out_start_ += static_cast<std::size_t>(written);
    moved = true;
    note_sent(static_cast<std::size_t>(written));
  }
  if (out_start_ == out_.size()) {
    out_.clear();
    out_start_ = 0;
  } else if (out_start_ >= kCompactAt) {
    out_.erase(0, out_start_);
    out_start_ = 0;
  }
  return moved;
}

// Reading the error stream takes packets off the socket too, so the channel's own bytes
// are read last: once they are all taken, nothing waits inside libssh while we poll.
bool SftpRequestChannel::receive() {
  // What the server writes to its error stream is not read by anybody: dropped, so it
  // cannot pile up, and within the turn's bound, so it cannot hold the waiter.
  char discard[4096];
  for (std::size_t dropped = 0; dropped < kReceiveTurn;) {
    const int got = ssh_channel_read_timeout(channel_.get(), discard, sizeof discard, 1, 0);
    if (got <= 0) break;
    dropped += static_cast<std::size_t>(got);
  }
  bool moved = false;
  for (std::size_t taken = 0; taken < std::max(kReceiveTurn, window_);) {
    // Asking for more than libssh holds and may receive makes it widen the window; so a
    // large read-ahead is not held back at libssh's own window.
    std::size_t count = kReadPiece;
    if (window_ > kLibraryWindow && since_grown_ >= window_ / 2) {
      count = window_;
      since_grown_ = 0;
      if (buffer_.size() < count) buffer_.resize(count);
    }
    const int got = ssh_channel_read_timeout(channel_.get(), buffer_.data(), static_cast<std::uint32_t>(count), 0, 0);
    if (got < 0) {
      break_off(ssh_error_text(session_));
      return moved;
    }
    if (got == 0) break;
    moved = true;
    taken += static_cast<std::size_t>(got);
    since_grown_ += static_cast<std::size_t>(got);
    reader_.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
    while (auto reply = reader_.next()) {
      credited_ = 0;
      file_reply(std::move(*reply));
    }
    if (reader_.broken()) {
      break_off("the server sent a message that could not be read");
      return moved;
    }
    note_partial_progress();
  }
  if (!moved && (ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get()))) {
    break_off("the server closed the SFTP channel");
  }
  return moved;
}

void SftpRequestChannel::file_reply(sftp::ReplyPacket reply) {
  const std::uint32_t id = reply.id;
  if (outstanding_.erase(id) == 0) return;  // an answer nobody asked for: no sign of progress
  last_progress_ = Clock::now();
  if (forgotten_.erase(id) > 0) return;
  arrived_.emplace(id, Arrived{arrivals_++, std::move(reply)});
}

// Requests the server keeps taking in are progress too: an upload on a slow link gets
// its answers no faster than its writes go out. The writes in flight are bounded, so
// this gains a silent server no more than their count of turns.
void SftpRequestChannel::note_sent(std::size_t bytes) {
  sent_ += bytes;
  if (sent_ < kProgressBytes) return;
  sent_ = 0;
  last_progress_ = Clock::now();
}

// Only a reply whose id is one of ours counts, so bytes of replies to nothing gain no time.
void SftpRequestChannel::note_partial_progress() {
  const auto partial = reader_.partial();
  if (!partial || !outstanding_.contains(partial->id)) return;
  if (partial->bytes < credited_ + kProgressBytes) return;
  credited_ = partial->bytes;
  last_progress_ = Clock::now();
}

}  // namespace korvelt
