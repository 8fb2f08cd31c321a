/*
 * Takes a connection through its stages: opening a channel, or resolving and connecting to a
 * target, then pumping, then done. service() does what the current stage allows and returns.
 * Between calls the owner polls watched_fd() for watched_events(), passes the result to
 * note_ready() and keeps to deadline(). The libssh callbacks move no bytes themselves; they call
 * the wake function, and pump() does the copying. Success and failure both end in close_all(),
 * after which service() reports the connection finished.
 */
#include "services/ssh/forward/forward_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/callbacks.h>

#include <algorithm>
#include <cerrno>

#include "base/logger.h"
#include "services/ssh/ssh_log.h"

namespace korvelt {

namespace {

// A read fills up to two of the server's usual 32 KiB packets: with 16 KiB reads every packet
// was half full, and one way through a forward ran at about the speed of ssh -L instead of
// well above it.
constexpr std::size_t kReadBuffer = 64 * 1024;
// Bytes moved each way in one service call; the rest waits for the next turn.
constexpr std::size_t kServiceBudget = 256 * 1024;

std::string target_text(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

}  // namespace

CarriedConnection::CarriedConnection(ssh_session session, SessionClock::time_point deadline, Wake wake)
    : session_(session), deadline_(deadline), wake_(std::move(wake)) {}

CarriedConnection::~CarriedConnection() { close_all(); }

std::unique_ptr<CarriedConnection> CarriedConnection::open_channel(ssh_session session, UniqueFd client,
                                                                   std::string forward_id, std::string target_host,
                                                                   std::uint16_t target_port,
                                                                   SessionClock::time_point deadline, Wake wake) {
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<CarriedConnection> out(new CarriedConnection(session, deadline, std::move(wake)));
  // Read while `client` still holds the descriptor, since the next line moves it away.
  std::tie(out->originator_, out->originator_port_) = peer_of(client.get());
  out->socket_ = std::move(client);
  out->forward_id_ = std::move(forward_id);
  out->target_host_ = std::move(target_host);
  out->target_port_ = target_port;
  // A failed allocation is not reported here: open() finds the null channel at the first service
  // and logs the session's error.
  out->channel_.reset(ssh_channel_new(session));
  out->stage_ = Stage::kOpening;
  return out;
}

std::unique_ptr<CarriedConnection> CarriedConnection::connect_target(SshChannelPtr channel, std::string target_host,
                                                                     std::uint16_t target_port,
                                                                     SessionClock::time_point deadline, Wake wake) {
  // Taken from the channel before the channel is moved into the new object.
  ssh_session session = ssh_channel_get_session(channel.get());
  std::unique_ptr<CarriedConnection> out(new CarriedConnection(session, deadline, std::move(wake)));
  out->channel_ = std::move(channel);
  out->target_host_ = std::move(target_host);
  out->target_port_ = target_port;
  // This channel exists already, so it is watched from the start; a local forward's channel is
  // watched only once its open has succeeded.
  out->watch_channel();
  if (auto numeric = numeric_addresses(out->target_host_, target_port, false)) {
    out->addresses_ = std::move(*numeric);
    // Every address may fail at once. The object is then returned already done, and its first
    // service() reports that.
    out->try_addresses();
  } else {
    out->lookup_ = BackgroundLookup::start(out->target_host_, target_port, false);
    out->stage_ = Stage::kResolving;
  }
  return out;
}

void CarriedConnection::watch_channel() {
  ssh_callbacks_init(&callbacks_);
  callbacks_.userdata = this;
  callbacks_.channel_data_function = &CarriedConnection::on_data;
  callbacks_.channel_eof_function = &CarriedConnection::on_eof;
  callbacks_.channel_close_function = &CarriedConnection::on_eof;
  callbacks_.channel_write_wontblock_function = &CarriedConnection::on_window;
  // libssh keeps the pointer rather than a copy, so callbacks_ must stay in place until
  // close_all() has removed it. The flag records whether there is anything to remove.
  callbacks_set_ = ssh_set_channel_callbacks(channel_.get(), &callbacks_) == SSH_OK;
}

// The data stays in the channel's buffer (0 bytes taken): the pump reads it through the
// channel, which also keeps the server's window in step with what was delivered.
int CarriedConnection::on_data(ssh_session, ssh_channel, void*, uint32_t, int, void* self) {
  static_cast<CarriedConnection*>(self)->wake_();
  return 0;
}

void CarriedConnection::on_eof(ssh_session, ssh_channel, void* self) { static_cast<CarriedConnection*>(self)->wake_(); }

// libssh tells every channel of the session each time its socket can take more, so only a
// connection that holds bytes back for want of window is woken: waking them all had every
// connection of a burst serviced again on each of those calls.
int CarriedConnection::on_window(ssh_session, ssh_channel, uint32_t, void* self) {
  auto* connection = static_cast<CarriedConnection*>(self);
  if (connection->window_blocked()) connection->wake_();
  return 0;
}

int CarriedConnection::watched_fd() const {
  // While opening there is no descriptor to offer, because the answer arrives over the session's
  // own transport.
  if (stage_ == Stage::kResolving) return lookup_->fd();
  return stage_ == Stage::kConnecting || stage_ == Stage::kPumping ? socket_.get() : -1;
}

short CarriedConnection::watched_events() const {
  switch (stage_) {
    case Stage::kResolving:
      return POLLIN;
    case Stage::kConnecting:
      return POLLOUT;
    case Stage::kPumping: {
      short events = 0;
      // The client is not read while an earlier block still waits for the channel. This holds
      // to_channel_ to one read, and TCP then slows the client down.
      if (!local_done_ && to_channel_.empty()) events |= POLLIN;
      if (!to_socket_.empty()) events |= POLLOUT;
      return events;
    }
    default:
      return 0;
  }
}

std::optional<SessionClock::time_point> CarriedConnection::deadline() const {
  // Pumping has no deadline, so an idle connection may stay for as long as both ends keep it.
  if (stage_ == Stage::kOpening || stage_ == Stage::kResolving || stage_ == Stage::kConnecting) return deadline_;
  return std::nullopt;
}

CarriedConnection::Service CarriedConnection::service(SessionClock::time_point now) {
  switch (stage_) {
    case Stage::kOpening:
      return open(now);
    case Stage::kResolving:
      return resolve(now);
    case Stage::kConnecting:
      return connect(now);
    case Stage::kPumping:
      return pump();
    case Stage::kDone:
      break;
  }
  return {true, false};
}

CarriedConnection::Service CarriedConnection::open(SessionClock::time_point now) {
  std::string error;
  if (!channel_) {
    error = ssh_error_text(session_);
  } else {
    const int rc = ssh_channel_open_forward(channel_.get(), target_host_.c_str(), target_port_, originator_.c_str(),
                                            originator_port_);
    if (rc == SSH_OK) {
      // Bytes that arrived before the callbacks were set woke nobody, which is why the pump runs
      // at once instead of waiting for news.
      watch_channel();
      stage_ = Stage::kPumping;
      return pump();
    }
    // SSH_AGAIN means the server's answer is still out; the same call is repeated at a later
    // service until the deadline.
    if (rc == SSH_AGAIN && now < deadline_) return {};
    error = rc == SSH_AGAIN ? "the server did not answer in time" : ssh_error_text(session_);
  }
  log::warn(kSshLogTarget, "direct-tcpip open failed", {{"forward_id", forward_id_}, {"error", error}});
  close_all();
  return {true, false};
}

CarriedConnection::Service CarriedConnection::resolve(SessionClock::time_point now) {
  if (auto answer = lookup_->take()) {
    lookup_.reset();
    if (!answer->failure.empty()) return fail_connect(answer->failure);
    addresses_ = std::move(*answer);
    try_addresses();
    // try_addresses() returns nothing, so the stage tells whether a connect is under way or the
    // list ran out.
    return stage_ == Stage::kDone ? Service{true, false} : Service{};
  }
  // Checked after the answer, so a lookup that finished just as the time ran out still counts.
  if (now >= deadline_) return fail_connect("name lookup timed out");
  return {};
}

// Starts the next address that does not fail at once; the last failure decides the text.
void CarriedConnection::try_addresses() {
  // next_address_ is kept between calls: when the first of three addresses is refused later on,
  // the next call goes on with the second.
  while (next_address_ < addresses_.addresses.size()) {
    StartedConnect started = start_connect(addresses_.addresses[next_address_++]);
    if (started.fd.valid()) {
      socket_ = std::move(started.fd);
      // Readiness noted for an earlier descriptor must not be taken for this socket's.
      revents_ = 0;
      stage_ = Stage::kConnecting;
      return;
    }
    last_connect_error_ = errno_text(started.error);
  }
  fail_connect(addresses_.addresses.empty() ? "could not resolve to any address" : last_connect_error_);
}

CarriedConnection::Service CarriedConnection::connect(SessionClock::time_point now) {
  // Without one of these events the connect is still in progress. An error or hang-up also ends
  // it, and the socket's own error then decides between success and the next address.
  if (revents_ & (POLLOUT | POLLERR | POLLHUP)) {
    revents_ = 0;
    const int error = finished_connect_error(socket_.get());
    if (error == 0) {
      stage_ = Stage::kPumping;
      return pump();
    }
    last_connect_error_ = errno_text(error);
    socket_.reset();
    try_addresses();
    return stage_ == Stage::kDone ? Service{true, false} : Service{};
  }
  if (now >= deadline_) return fail_connect("connection timed out");
  return {};
}

CarriedConnection::Service CarriedConnection::fail_connect(const std::string& error) {
  log::warn(kSshLogTarget, "remote forward target connect failed",
            {{"error", error}, {"target", target_text(target_host_, target_port_)}});
  close_all();
  return {true, false};
}

CarriedConnection::Service CarriedConnection::pump() {
  // Both directions are tried whatever was reported, so the noted events are used up here.
  revents_ = 0;
  std::size_t out_budget = kServiceBudget;
  std::size_t in_budget = kServiceBudget;
  const bool more_out = channel_to_socket(out_budget);
  const bool more_in = socket_to_channel(in_budget);
  // Either flag alone is a half-closed connection, which stays in service for its other direction.
  if (eof_sent_ && socket_shut_) {
    close_all();
    return {true, false};
  }
  return {false, more_out || more_in};
}

// True when the budget ran out with data possibly left in the channel.
bool CarriedConnection::channel_to_socket(std::size_t& budget) {
  char buffer[kReadBuffer];
  // Each round first sends what is held, then acts on the server's end, then reads more. In that
  // order the last bytes before an end of file reach the client ahead of the shutdown.
  while (!socket_shut_) {
    while (!to_socket_.empty()) {
      // MSG_NOSIGNAL turns a write to a closed socket into an error return; a SIGPIPE would by
      // default end the process.
      const ssize_t sent = ::send(socket_.get(), to_socket_.data(), to_socket_.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      // The unsent rest stays in to_socket_, which makes watched_events() ask for POLLOUT.
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (sent <= 0) {
        // The client is gone: nothing more can reach it, and what it sent was taken.
        to_socket_.clear();
        remote_done_ = true;
        break;
      }
      to_socket_.erase(0, static_cast<std::size_t>(sent));
    }
    if (remote_done_) {
      ::shutdown(socket_.get(), SHUT_WR);
      socket_shut_ = true;
      return false;
    }
    // Four full reads of 64 KiB use up the 256 KiB. Once they are sent, true asks for another
    // service although no new event may come.
    if (budget == 0) return true;
    // All the channel holds, up to the budget, goes in one send: a send for each packet woke
    // the client for each.
    int got = 0;
    while (budget > 0) {
      const auto want = static_cast<std::uint32_t>(std::min(sizeof buffer, budget));
      got = ssh_channel_read_nonblocking(channel_.get(), buffer, want, 0);
      if (got <= 0) break;
      to_socket_.append(buffer, static_cast<std::size_t>(got));
      budget -= std::min(budget, static_cast<std::size_t>(got));
    }
    if (!to_socket_.empty()) continue;
    // Zero bytes on a channel that is not closed only means that nothing waits now. A negative
    // result, or zero on a closed channel, ends this direction.
    if (got == 0 && !ssh_channel_is_closed(channel_.get())) return false;
    remote_done_ = true;  // end of file, close, or a broken channel
  }
  return false;
}

bool CarriedConnection::socket_to_channel(std::size_t& budget) {
  char buffer[kReadBuffer];
  while (!eof_sent_) {
    while (!to_channel_.empty() && !local_done_) {
      const std::uint32_t window = ssh_channel_window_size(channel_.get());
      if (window == 0) return false;
      // With 65536 bytes held and a window of 20000, 20000 go out and 45536 stay. If the window is
      // then 0, the rest waits and window_blocked() is true, which lets on_window() wake this
      // connection.
      const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(to_channel_.size(), window));
      const int written = ssh_channel_write(channel_.get(), to_channel_.data(), size);
      // Zero written is a reason to wait on an open channel but the end on one no longer open.
      if (written < 0 || (written == 0 && !ssh_channel_is_open(channel_.get()))) {
        local_done_ = true;
        break;
      }
      if (written == 0) return false;
      to_channel_.erase(0, static_cast<std::size_t>(written));
    }
    if (local_done_) {
      // The socket is read only when to_channel_ is empty, so after a normal end of stream nothing
      // is left here; bytes are dropped only after a failed write.
      to_channel_.clear();
      if (ssh_channel_is_open(channel_.get())) ssh_channel_send_eof(channel_.get());
      eof_sent_ = true;
      return false;
    }
    if (budget == 0) return true;
    const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (got > 0) {
      to_channel_.assign(buffer, static_cast<std::size_t>(got));
      // The last read may be larger than the budget left, for instance 64 KiB against 10 KiB; the
      // clamp gives 0 where a plain subtraction would wrap.
      budget -= std::min(budget, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (got < 0) log::debug(kSshLogTarget, "forward tcp read ended", {{"error", errno_text(errno)}});
    local_done_ = true;
  }
  return false;
}

// May run more than once: after a finished service the destructor calls it again and finds nothing
// left to release.
void CarriedConnection::close_all() {
  stage_ = Stage::kDone;
  if (channel_) {
    // The callbacks point into this object, so they come off before the channel is closed and
    // released.
    if (callbacks_set_) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
    callbacks_set_ = false;
    if (ssh_channel_is_open(channel_.get())) ssh_channel_close(channel_.get());
    channel_.reset();
  }
  socket_.reset();
  lookup_.reset();
}

}  // namespace korvelt
