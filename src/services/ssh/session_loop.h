#pragma once
// The thread of one live SSH session. It alone touches the libssh session and its
// channels. Each turn it polls the socket, the command queue's eventfd and any watched
// descriptors (forward listeners, carried sockets), then serves shell output (one
// ssh:data per turn), running activities (exec channels, uploads, forwarded
// connections), queued commands and pending input, each within a budget so that none of
// them starves the others. Internal to src/services/ssh: it includes libssh.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/ssh/client_session.h"
#include "services/ssh/libssh_handles.h"
#include "services/ssh/session_event_sink.h"
#include "services/ssh/session_handle.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class ForwardOpeningBudget;
class OutputFlow;

using SessionClock = std::chrono::steady_clock;

struct SessionLoopTimings {
  std::chrono::milliseconds keepalive_interval{std::chrono::seconds(30)};
  int keepalive_max = 5;
  std::chrono::milliseconds idle_poll{std::chrono::seconds(1)};
  // Opening a forwarded connection's channel or connecting its target.
  std::chrono::milliseconds forward_connect_limit{std::chrono::seconds(30)};
  // The wait for each SFTP reply of an upload.
  std::chrono::milliseconds sftp_request_limit{std::chrono::seconds(10)};
};

// Work that runs inside the session loop beside the shell: an exec channel, an upload, a
// forwarded connection. `step` does a bounded piece of work and never blocks long.
class SessionActivity {
 public:
  virtual ~SessionActivity() = default;
  enum class Progress { kRunning, kFinished };
  virtual Progress step(SessionClock::time_point now) = 0;
  // When the activity must be stepped again even without traffic (a time-out).
  virtual std::optional<SessionClock::time_point> wake_at() const { return std::nullopt; }
  // Work it can do at once (data libssh already buffered, entries still to upload): the
  // loop steps it again without waiting for traffic.
  virtual bool has_work_ready() const { return false; }
  // Stepped every 50 ms while it runs; one that reports all its wake-ups itself opts out.
  virtual bool needs_pacing() const { return true; }
  // The session is ending: drop everything, replies included.
  virtual void abandon() {}
  // Its owner has cancelled it: one still waiting its turn is stepped at once, to answer.
  virtual bool cancel_requested() const { return false; }
  // A channel whose command may still end on the server: the next command or upload opens
  // its channel only after that end (see channel_closing.h).
  virtual bool holds_new_channels(SessionClock::time_point) const { return false; }
};

// What the loop lends to activities and the forward runtime, on the session thread only.
class SessionLoopAccess {
 public:
  virtual ~SessionLoopAccess() = default;
  virtual ssh_session session() = 0;
  // Calls `ready(revents)` on the session thread whenever `fd` polls ready for `events`.
  virtual void add_watch(int fd, short events, std::function<void(short revents)> ready) = 0;
  virtual void remove_watch(int fd) = 0;
  // Runs beside everything else; several may run at once.
  virtual void add_activity(std::unique_ptr<SessionActivity> activity) = 0;
  // Packets handed to the transport so far: tells whether a libssh call sent anything.
  virtual std::uint64_t packets_sent() const = 0;
  // Bytes the transport has taken in so far, whichever libssh call read them.
  virtual std::uint64_t bytes_received() const = 0;
};

struct SessionThreadParts {
  std::string host_id;
  SshSessionHandle handle;
  db::DbPool pool;
  SshSessionPtr session;
  // The socket under `session`: it is closed when the session ends, however it ends.
  HandedSocket socket;
  SshChannelPtr shell;
  std::shared_ptr<SessionEventSink> events;
  SessionLoopTimings timings;
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<ForwardOpeningBudget> forward_openings;
};

// Starts the session's thread; the thread owns everything in `parts` from then on. False
// when no thread could be started (the parts are dropped).
bool start_session_thread(SessionThreadParts parts);

}  // namespace korvelt
