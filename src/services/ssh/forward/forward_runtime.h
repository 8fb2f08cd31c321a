#pragma once
// The port forwards of one live SSH session, run by the session's thread: local
// listeners whose clients are carried through "direct-tcpip" channels, remote forwards
// ("tcpip-forward") whose incoming "forwarded-tcpip" channels are connected to their
// targets, and the session's list of forward statuses ("active" or "failed"). Start,
// stop and apply run one after the other in the order they were asked for; a step that
// waits (a name lookup, the server's answer) waits as pending work, so the terminal
// keeps flowing. Everything here, the route table included, belongs to the session
// thread; only the status list is shared, through the session's handle, under its lock.
// Internal to src/services/ssh.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/app_error.h"
#include "records/port_forward_records.h"
#include "services/ssh/forward/forward_connection.h"
#include "services/ssh/forward/forward_opening_budget.h"
#include "services/ssh/session_handle.h"
#include "services/ssh/session_loop.h"
#include "storage/sqlite/pool.h"

namespace korvelt {

class ForwardRuntime {
 public:
  ForwardRuntime(SessionLoopAccess& loop, SshSessionHandle handle, std::string host_id, db::DbPool pool,
                 std::chrono::milliseconds connect_limit, std::shared_ptr<ForwardOpeningBudget> openings);
  ~ForwardRuntime();
  ForwardRuntime(const ForwardRuntime&) = delete;
  ForwardRuntime& operator=(const ForwardRuntime&) = delete;

  // The host's enabled rules, once, before the session's first command.
  void auto_start();
  void start(PortForwardRule rule, std::string_view failure_log = "start port forward failed");
  void stop(std::string forward_id);
  // Starts every enabled rule of the host that is not active; stops nothing.
  void apply();

  // The activity through which the loop steps the runtime; it holds no state of its own.
  std::unique_ptr<SessionActivity> activity();

  SessionActivity::Progress step(SessionClock::time_point now);
  std::optional<SessionClock::time_point> wake_at() const;
  // Bytes the transport took in since the last look may hold the answers to channel opens.
  bool has_work_ready() const {
    return jobs_ready_ || !ready_.empty() || (!opening_.empty() && loop_.bytes_received() != received_seen_);
  }
  // A forward request or cancel has gone out and its answer is still to come.
  bool awaits_global_answer() const { return progress_.request_sent; }
  // The session is ending: every listener, channel and carried socket closes.
  void abandon();

 private:
  struct Job {
    bool stop = false;
    PortForwardRule rule;  // start
    std::string forward_id;  // stop
    std::string_view failure_log;
  };
  struct JobProgress {
    std::shared_ptr<BackgroundLookup> lookup;
    bool requested = false;
    bool request_sent = false;
    std::optional<std::pair<std::string, std::uint16_t>> cancelling;
  };
  struct Listener {
    UniqueFd fd;
    std::string target_host;
    std::uint16_t target_port = 0;
    bool watching = false;
    std::optional<SessionClock::time_point> retry_at;
    std::chrono::milliseconds backoff{0};
  };
  struct ActiveForward {
    std::optional<Listener> listener;  // local forwards only
  };
  struct RemoteRoute {
    std::string forward_id;
    std::string target_host;
    std::uint16_t target_port = 0;
  };
  using RouteKey = std::pair<std::string, std::uint16_t>;
  struct Watched {
    int fd = -1;
    short events = 0;
  };

  void start_enabled_rules(std::string_view failure_log);
  void run_jobs(SessionClock::time_point now);
  bool advance(Job& job);
  bool advance_start(const PortForwardRule& rule, std::string_view failure_log);
  bool advance_local(const PortForwardRule& rule, std::string_view failure_log);
  bool advance_remote(const PortForwardRule& rule, std::string_view failure_log);
  bool advance_stop(const std::string& forward_id);
  int global_request(const std::function<int()>& request);
  void start_failed(const PortForwardRule& rule, std::string_view failure_log, const AppError& error);
  void upsert_status(PortForwardStatus status);
  void remove_statuses(const std::string& forward_id);
  void release_lookup();

  void accept_client(const std::string& forward_id, Listener& listener, SessionClock::time_point now);
  void listener_failed(const std::string& forward_id, int error);
  void sync_listener_watches(SessionClock::time_point now);
  void take_incoming_channels(SessionClock::time_point now);
  void add_connection(std::unique_ptr<CarriedConnection> connection);
  void service_connections(SessionClock::time_point now);
  bool service_connection(std::uint64_t id, SessionClock::time_point now);
  void sync_connection_watch(std::uint64_t id);
  void stop_opening(std::uint64_t id);
  void stop_waiting(std::uint64_t id);
  void drop_connection(std::uint64_t id);

  SessionLoopAccess& loop_;
  SshSessionHandle handle_;
  std::string session_id_;
  std::string host_id_;
  db::DbPool pool_;
  std::chrono::milliseconds connect_limit_;
  // Shared with every other session; this runtime's share is `waiting_.size()`.
  std::shared_ptr<ForwardOpeningBudget> openings_;

  std::deque<Job> jobs_;
  // Queued jobs that can go ahead without waiting for anything.
  bool jobs_ready_ = false;
  JobProgress progress_;
  std::map<std::string, ActiveForward> active_;
  std::map<RouteKey, RemoteRoute> routes_;
  bool remote_requested_ = false;
  std::set<std::string> ready_listeners_;

  std::uint64_t next_connection_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<CarriedConnection>> connections_;
  std::map<std::uint64_t, Watched> connection_watches_;
  // Connections with news from their channel or socket; only these are serviced.
  std::set<std::uint64_t> ready_;
  std::set<std::uint64_t> opening_;
  std::map<std::string, std::size_t> opening_by_forward_;
  // The transport's inbound count when the opening channels were last asked.
  std::uint64_t received_seen_ = 0;
  // Still opening or connecting, with a deadline.
  std::set<std::uint64_t> waiting_;
  std::set<std::uint64_t> window_blocked_;
};

}  // namespace korvelt
