#pragma once
// One connection carried by a port forward: a TCP socket on this computer joined to an
// SSH channel of the session. It first gets its other half without ever blocking (a
// "direct-tcpip" channel for a local forward's accepted client; a connection to the
// target for a remote forward's incoming channel), bounded by a deadline, then copies
// bytes both ways until both directions have ended: end of file on one side is passed
// on and the other direction keeps flowing (half-close). Owned and serviced by the
// forward runtime on the session thread; internal to src/services/ssh.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <libssh/callbacks.h>

#include "services/ssh/forward/forward_sockets.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_loop.h"

namespace korvelt {

class CarriedConnection {
 public:
  // `wake` is called (inside libssh, on the session thread) whenever the channel has news;
  // it must only take note.
  using Wake = std::function<void()>;

  static std::unique_ptr<CarriedConnection> open_channel(ssh_session session, UniqueFd client,
                                                         std::string forward_id, std::string target_host,
                                                         std::uint16_t target_port, SessionClock::time_point deadline,
                                                         Wake wake);
  static std::unique_ptr<CarriedConnection> connect_target(SshChannelPtr channel, std::string target_host,
                                                           std::uint16_t target_port,
                                                           SessionClock::time_point deadline, Wake wake);
  ~CarriedConnection();
  CarriedConnection(const CarriedConnection&) = delete;
  CarriedConnection& operator=(const CarriedConnection&) = delete;

  struct Service {
    bool finished = false;
    bool more = false;  // stopped at its budget with data left: service again soon
  };
  Service service(SessionClock::time_point now);
  // The descriptor to poll and for what; fd -1 when nothing is awaited from a socket.
  int watched_fd() const;
  short watched_events() const;
  void note_ready(short revents) { revents_ |= revents; }
  // Waiting for the channel's answer.
  bool opening() const { return stage_ == Stage::kOpening; }
  // The local forward it came through; empty for a remote forward's.
  const std::string& forward_id() const { return forward_id_; }
  // Data waits for the server's window.
  bool window_blocked() const { return stage_ == Stage::kPumping && !to_channel_.empty(); }
  std::optional<SessionClock::time_point> deadline() const;

 private:
  enum class Stage { kOpening, kResolving, kConnecting, kPumping, kDone };

  CarriedConnection(ssh_session session, SessionClock::time_point deadline, Wake wake);
  void watch_channel();
  Service open(SessionClock::time_point now);
  Service resolve(SessionClock::time_point now);
  Service connect(SessionClock::time_point now);
  void try_addresses();
  Service fail_connect(const std::string& error);
  Service pump();
  bool channel_to_socket(std::size_t& budget);
  bool socket_to_channel(std::size_t& budget);
  void close_all();

  static int on_data(ssh_session, ssh_channel, void*, uint32_t, int, void* self);
  static void on_eof(ssh_session, ssh_channel, void* self);
  static int on_window(ssh_session, ssh_channel, uint32_t, void* self);

  ssh_session session_;
  SessionClock::time_point deadline_;
  Wake wake_;
  Stage stage_ = Stage::kOpening;
  SshChannelPtr channel_;
  ssh_channel_callbacks_struct callbacks_{};
  bool callbacks_set_ = false;
  UniqueFd socket_;
  short revents_ = 0;
  // Local forward: where the channel leads and for whom.
  std::string forward_id_;
  std::string target_host_;
  std::uint16_t target_port_ = 0;
  std::string originator_;
  int originator_port_ = 0;
  // Remote forward: the target's addresses, tried in order.
  std::shared_ptr<BackgroundLookup> lookup_;
  AddressList addresses_;
  std::size_t next_address_ = 0;
  std::string last_connect_error_;
  // The pump.
  std::string to_socket_;
  std::string to_channel_;
  bool remote_done_ = false;  // the server's end of file or close
  bool socket_shut_ = false;  // our sending side to the client is shut
  bool local_done_ = false;   // the client's end of stream (or a read or write failure)
  bool eof_sent_ = false;
};

}  // namespace korvelt
