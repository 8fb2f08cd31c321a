/*
 * Runs the port forwards of one session from its loop. Queued jobs bind listeners or ask the
 * server for remote forwards; accepted clients and incoming channels then become connections known
 * by number. step() runs the jobs first, then accepts, incoming channels and connections, and sets
 * the listener watches last, when the counts they depend on are settled. Watch and wake functions
 * only note what is ready, and the work follows in a step. A connection holds one slot of the
 * shared opening budget for as long as it has a deadline.
 */
#include "services/ssh/forward/forward_runtime.h"

#include <poll.h>
#include <sys/socket.h>

#include <libssh/server.h>

#include <algorithm>
#include <cerrno>

#include "base/logger.h"
#include "services/ssh/ssh_log.h"
#include "storage/repositories/port_forwards_repository.h"

namespace korvelt {

namespace {

constexpr std::string_view kDynamicRefused = "Dynamic (-D) SOCKS forwarding is not supported yet.";
constexpr std::string_view kDefaultTargetHost = "127.0.0.1";
constexpr std::uint16_t kDefaultTargetPort = 80;
// Channels being opened at once for one forward's clients; beyond it that listener waits
// (the system's backlog holds the rest), and other forwards go on accepting.
constexpr std::size_t kMaxOpeningPerForward = 256;
constexpr int kJobsPerStep = 64;
constexpr int kIncomingPerStep = 32;
constexpr std::chrono::milliseconds kFirstAcceptBackoff{50};
constexpr std::chrono::milliseconds kLastAcceptBackoff{2000};

std::string bind_text(const PortForwardRule& rule) { return rule.bind_host + ":" + std::to_string(rule.bind_port); }

std::string target_host_of(const PortForwardRule& rule) {
  return rule.target_host ? *rule.target_host : std::string(kDefaultTargetHost);
}

std::uint16_t target_port_of(const PortForwardRule& rule) { return rule.target_port.value_or(kDefaultTargetPort); }

PortForwardStatus active_status(const PortForwardRule& rule, std::uint16_t bound_port) {
  return {rule.id, rule.label, rule.kind, rule.bind_host, bound_port, target_host_of(rule), target_port_of(rule),
          "active", std::nullopt};
}

// Lets the loop drive the runtime without owning it; the runtime must outlive this object, which
// holds only a reference.
class RuntimeActivity final : public SessionActivity {
 public:
  explicit RuntimeActivity(ForwardRuntime& runtime) : runtime_(runtime) {}
  Progress step(SessionClock::time_point now) override { return runtime_.step(now); }
  std::optional<SessionClock::time_point> wake_at() const override { return runtime_.wake_at(); }
  bool has_work_ready() const override { return runtime_.has_work_ready(); }
  bool needs_pacing() const override { return false; }
  void abandon() override { runtime_.abandon(); }

 private:
  ForwardRuntime& runtime_;
};

}  // namespace

ForwardRuntime::ForwardRuntime(SessionLoopAccess& loop, SshSessionHandle handle, std::string host_id, db::DbPool pool,
                               std::chrono::milliseconds connect_limit,
                               std::shared_ptr<ForwardOpeningBudget> openings)
    : loop_(loop),
      handle_(std::move(handle)),
      session_id_(handle_.id()),
      host_id_(std::move(host_id)),
      pool_(std::move(pool)),
      connect_limit_(connect_limit),
      openings_(std::move(openings)) {}

// abandon() empties waiting_, so an earlier call followed by this one gives no slot back twice.
ForwardRuntime::~ForwardRuntime() { abandon(); }

std::unique_ptr<SessionActivity> ForwardRuntime::activity() { return std::make_unique<RuntimeActivity>(*this); }

void ForwardRuntime::auto_start() { start_enabled_rules("auto-start port forward failed"); }

void ForwardRuntime::apply() { start_enabled_rules("apply port forward failed"); }

// A rule already active is skipped by its start; one whose last start failed is tried again.
void ForwardRuntime::start_enabled_rules(std::string_view failure_log) {
  auto rules = list_enabled_port_forwards(pool_, host_id_);
  if (!rules) return;
  for (auto& rule : *rules) start(std::move(rule), failure_log);
}

// Only queues the work. Jobs finish in the order they were queued, so a stop() queued after a
// start() of the same forward finds that start already settled.
void ForwardRuntime::start(PortForwardRule rule, std::string_view failure_log) {
  jobs_.push_back(Job{false, std::move(rule), {}, failure_log});
  jobs_ready_ = true;
}

void ForwardRuntime::stop(std::string forward_id) {
  jobs_.push_back(Job{true, {}, std::move(forward_id), {}});
  jobs_ready_ = true;
}

SessionActivity::Progress ForwardRuntime::step(SessionClock::time_point now) {
  run_jobs(now);
  for (auto it = active_.begin(); it != active_.end();) {
    const std::string id = (it++)->first;  // a fatal accept error removes the entry
    auto& listener = active_.at(id).listener;
    // A listener is tried when its watch reported a client or when its rest after a failed accept
    // is over. Remote forwards have no listener and are passed over.
    if (listener && (ready_listeners_.contains(id) || (listener->retry_at && now >= *listener->retry_at))) {
      accept_client(id, *listener, now);
    }
  }
  ready_listeners_.clear();
  // The flag stays set after a stop, so a channel the server opened shortly before is still
  // answered, then refused for want of a route.
  if (remote_requested_) take_incoming_channels(now);
  // Comes after both sources of new connections, which therefore get their first service in the
  // same step.
  service_connections(now);
  sync_listener_watches(now);
  return SessionActivity::Progress::kRunning;
}

// The earliest of the listeners' retry times and the deadlines of connections not yet joined;
// nothing when neither exists.
std::optional<SessionClock::time_point> ForwardRuntime::wake_at() const {
  std::optional<SessionClock::time_point> wake;
  auto consider = [&wake](std::optional<SessionClock::time_point> at) {
    if (at && (!wake || *at < *wake)) wake = at;
  };
  for (const auto& [id, forward] : active_) {
    if (forward.listener) consider(forward.listener->retry_at);
  }
  for (const std::uint64_t id : waiting_) consider(connections_.at(id)->deadline());
  return wake;
}

// ---- start, stop and apply, one job at a time ----

void ForwardRuntime::run_jobs(SessionClock::time_point) {
  // Limits what one step spends on jobs. Of 100 jobs that each finish at once, 64 run now and
  // jobs_ready_ stays set for the other 36.
  for (int i = 0; i < kJobsPerStep && !jobs_.empty(); ++i) {
    if (!advance(jobs_.front())) {
      jobs_ready_ = false;  // the answer it waits for comes as traffic or through a watch
      return;
    }
    jobs_.pop_front();
    // progress_ belongs to the job at the front alone, so it is emptied before the next job can
    // mistake it for its own.
    progress_ = {};
  }
  jobs_ready_ = !jobs_.empty();
}

// True means the job is over, whether it succeeded or failed; false keeps it at the front to be
// called again.
bool ForwardRuntime::advance(Job& job) {
  return job.stop ? advance_stop(job.forward_id) : advance_start(job.rule, job.failure_log);
}

bool ForwardRuntime::advance_start(const PortForwardRule& rule, std::string_view failure_log) {
  if (active_.contains(rule.id)) return true;
  switch (rule.kind) {
    case PortForwardKind::kLocal:
      return advance_local(rule, failure_log);
    case PortForwardKind::kRemote:
      return advance_remote(rule, failure_log);
    case PortForwardKind::kDynamic:
      break;
  }
  start_failed(rule, failure_log, AppError::validation(std::string(kDynamicRefused)));
  return true;
}

bool ForwardRuntime::advance_local(const PortForwardRule& rule, std::string_view failure_log) {
  std::optional<AddressList> addresses;
  // This function may run several times for one rule: the first call starts a lookup if the host
  // is a name, and later calls come here until the answer is in.
  if (progress_.lookup) {
    addresses = progress_.lookup->take();
    if (!addresses) return false;
    release_lookup();
  } else {
    addresses = numeric_addresses(rule.bind_host, rule.bind_port, true);
    if (!addresses) {
      // A name: looked up off this thread; the job waits for the answer.
      progress_.lookup = BackgroundLookup::start(rule.bind_host, rule.bind_port, true);
      // The watch function has nothing to do: it is the wake-up that matters, because each step
      // calls the front job again.
      loop_.add_watch(progress_.lookup->fd(), POLLIN, [](short) {});
      return false;
    }
  }
  BoundListener bound = bind_listener(*addresses);
  if (!bound.fd.valid()) {
    start_failed(rule, failure_log, AppError::setup("Could not bind " + bind_text(rule) + ": " + bound.failure));
    return true;
  }
  Listener listener;
  listener.fd = std::move(bound.fd);
  listener.target_host = target_host_of(rule);
  listener.target_port = target_port_of(rule);
  // Only entered here. Its watch is left to sync_listener_watches() at the end of the step.
  active_[rule.id] = ActiveForward{std::move(listener)};
  // With port 0 in the rule the system picks the port, and the status shows that one.
  upsert_status(active_status(rule, rule.bind_port != 0 ? rule.bind_port : bound.port));
  return true;
}

bool ForwardRuntime::advance_remote(const PortForwardRule& rule, std::string_view failure_log) {
  ssh_session session = loop_.session();
  if (!progress_.requested) {
    // The server reports only the address and port of a connection, so two routes on
    // one of them could never be told apart.
    if (routes_.contains({rule.bind_host, rule.bind_port})) {
      start_failed(rule, failure_log,
                   AppError::setup("Remote forward request failed: " + bind_text(rule) +
                                   " is already forwarded on this session."));
      return true;
    }
    // Marks the check above as done, since each SSH_AGAIN brings the job back through this
    // function.
    progress_.requested = true;
    remote_requested_ = true;
  }
  int bound_port = 0;
  const int rc = global_request(
      [&] { return ssh_channel_listen_forward(session, rule.bind_host.c_str(), rule.bind_port, &bound_port); });
  if (rc == SSH_AGAIN) return false;
  if (rc != SSH_OK) {
    start_failed(rule, failure_log, AppError::setup("Remote forward request failed: " + ssh_error_text(session)));
    return true;
  }
  std::uint16_t port = rule.bind_port;
  // A rule with port 0 takes the port the server chose, because incoming channels are matched by
  // it: an answer of 43210 makes the key the bind host with 43210.
  if (port == 0 && bound_port > 0 && bound_port <= 65535) port = static_cast<std::uint16_t>(bound_port);
  routes_[{rule.bind_host, port}] = RemoteRoute{rule.id, target_host_of(rule), target_port_of(rule)};
  upsert_status(active_status(rule, port));
  // An entry without a listener stands for a remote forward; it keeps the rule from being started
  // twice.
  active_[rule.id] = ActiveForward{};
  return true;
}

bool ForwardRuntime::advance_stop(const std::string& forward_id) {
  // The key is copied into progress_, so repeated calls cancel the same route. A local forward has
  // no route and goes straight to the removal below.
  if (!progress_.cancelling) {
    for (const auto& [key, route] : routes_) {
      if (route.forward_id == forward_id) {
        progress_.cancelling = key;
        break;
      }
    }
  }
  if (progress_.cancelling) {
    const auto& [address, port] = *progress_.cancelling;
    // The answer, good or bad, changes nothing.
    const int rc = global_request([&] { return ssh_channel_cancel_forward(loop_.session(), address.c_str(), port); });
    // The cancel is still under way, so the route and the status stay until a later call gets an
    // answer.
    if (rc == SSH_AGAIN) return false;
  }
  // Only the listener and the entry go. Connections already carried are left in connections_ and
  // run to their own end.
  if (auto found = active_.find(forward_id); found != active_.end()) {
    // The watch is removed before the erase closes the descriptor; otherwise the loop would poll a
    // number that is closed or already used for something else.
    if (found->second.listener) loop_.remove_watch(found->second.listener->fd.get());
    active_.erase(found);
  }
  std::erase_if(routes_, [&](const auto& entry) { return entry.second.forward_id == forward_id; });
  remove_statuses(forward_id);
  return true;
}

// libssh keeps one answer for all global requests: a call that meets the answer to an
// earlier keepalive returns it without sending anything, and one made while a keepalive is
// out waits for that keepalive's answer. Only an answer after the request itself went out
// belongs to it; until then the call is made again.
int ForwardRuntime::global_request(const std::function<int()>& request) {
  int rc = SSH_AGAIN;
  // The second try is for a first call that only picked up an old answer. That call returns a
  // result with no packet sent, and the next one can then send the request itself.
  for (int call = 0; call < 2; ++call) {
    const std::uint64_t before = loop_.packets_sent();
    rc = request();
    // Kept in progress_ across steps: a later call that sends nothing but brings a result is then
    // known to carry this request's answer.
    if (loop_.packets_sent() != before) progress_.request_sent = true;
    if (progress_.request_sent || rc == SSH_AGAIN) return rc;
  }
  return rc;
}

void ForwardRuntime::release_lookup() {
  if (!progress_.lookup) return;
  // The descriptor belongs to the lookup, so its watch must go first.
  loop_.remove_watch(progress_.lookup->fd());
  progress_.lookup.reset();
}

void ForwardRuntime::start_failed(const PortForwardRule& rule, std::string_view failure_log, const AppError& error) {
  // The target is shown as the rule has it, without the defaults that active_status() fills in.
  // The rule is not entered in active_, which is why a later apply() tries it again.
  upsert_status({rule.id, rule.label, rule.kind, rule.bind_host, rule.bind_port, rule.target_host, rule.target_port,
                 "failed", error.message});
  log::warn(kSshLogTarget, failure_log, {{"session", session_id_}, {"error", error.message}});
}

void ForwardRuntime::upsert_status(PortForwardStatus status) {
  auto& shared = handle_.shared();
  std::lock_guard lock(shared.forwards_mutex);
  auto found = std::find_if(shared.forwards.begin(), shared.forwards.end(),
                            [&](const PortForwardStatus& s) { return s.forward_id == status.forward_id; });
  // Each forward id has one entry: a new status replaces the old one in its place, so a failed
  // forward that starts later turns active without a second line.
  if (found != shared.forwards.end()) {
    *found = std::move(status);
  } else {
    shared.forwards.push_back(std::move(status));
  }
}

void ForwardRuntime::remove_statuses(const std::string& forward_id) {
  auto& shared = handle_.shared();
  std::lock_guard lock(shared.forwards_mutex);
  std::erase_if(shared.forwards, [&](const PortForwardStatus& s) { return s.forward_id == forward_id; });
}

// ---- local listeners ----

// One client a turn: between accepts the loop opens and feeds the channels of the clients
// already taken. Taking a whole burst at once had every client of it wait until the server
// had connected them all. The listener stays watched, so while its backlog holds more the
// next turn comes at once.
void ForwardRuntime::accept_client(const std::string& forward_id, Listener& listener, SessionClock::time_point now) {
  listener.retry_at.reset();
  // The forward's own limit is checked first, so a slot of the shared budget is taken only when it
  // can be used. From here on, each path that adds no connection has to give that slot back.
  if (opening_by_forward_[forward_id] >= kMaxOpeningPerForward || !openings_->try_take()) return;
  UniqueFd client(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!client.valid()) {
    // Copied at once, before another call can change errno.
    const int error = errno;
    openings_->give_back();
    // These speak of one client or of an empty backlog, not of the listener, which simply stays as
    // it is.
    if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR) return;
    if (!accept_error_is_transient(error)) {
      // This destroys `listener`, so nothing may use the reference afterwards.
      listener_failed(forward_id, error);
      return;
    }
    // Short of descriptors or buffers: the listener rests and is tried again.
    log::warn(kSshLogTarget, "local forward accept failed", {{"error", errno_text(error)}});
    // From 0 the rests are 50, 100, 200, 400, 800 and 1600 ms, then 2000 each time, since 3200 is
    // cut to the upper limit. A successful accept starts the row again.
    listener.backoff = std::clamp(listener.backoff * 2, kFirstAcceptBackoff, kLastAcceptBackoff);
    listener.retry_at = now + listener.backoff;
    return;
  }
  listener.backoff = std::chrono::milliseconds(0);
  send_without_delay(client.get());
  // add_connection() gives out this same number and only then advances the counter, so the wake
  // function carries the right id before the connection is registered.
  const std::uint64_t id = next_connection_id_;
  add_connection(CarriedConnection::open_channel(loop_.session(), std::move(client), forward_id, listener.target_host,
                                                 listener.target_port, now + connect_limit_,
                                                 [this, id] { ready_.insert(id); }));
}

// The listener is gone for good: the forward is removed and shows "failed", so starting
// it again binds anew.
void ForwardRuntime::listener_failed(const std::string& forward_id, int error) {
  log::warn(kSshLogTarget, "local forward accept failed", {{"error", errno_text(error)}});
  auto found = active_.find(forward_id);
  loop_.remove_watch(found->second.listener->fd.get());
  active_.erase(found);
  auto& shared = handle_.shared();
  std::lock_guard lock(shared.forwards_mutex);
  for (auto& status : shared.forwards) {
    if (status.forward_id != forward_id) continue;
    status.status = "failed";
    status.error = "Local forward stopped accepting connections: " + errno_text(error);
  }
}

void ForwardRuntime::sync_listener_watches(SessionClock::time_point now) {
  for (auto& [id, forward] : active_) {
    if (!forward.listener) continue;
    Listener& listener = *forward.listener;
    const auto opening = opening_by_forward_.find(id);
    // The same two limits as in accept_client(). Without room the watch comes off, because a
    // waiting client would otherwise wake the loop again and again with nobody accepting it.
    const bool room = (opening == opening_by_forward_.end() || opening->second < kMaxOpeningPerForward) &&
                      openings_->has_room();
    const bool wanted = room && !(listener.retry_at && now < *listener.retry_at);
    // The loop is told only about changes, so a watch is neither added twice nor removed twice.
    if (wanted == listener.watching) continue;
    listener.watching = wanted;
    if (wanted) {
      // The id is captured by value, since the watch outlives this pass over active_.
      loop_.add_watch(listener.fd.get(), POLLIN, [this, id = id](short) { ready_listeners_.insert(id); });
    } else {
      loop_.remove_watch(listener.fd.get());
    }
  }
}

// ---- incoming channels of remote forwards ----

// The channel-open message carries the address and port the server connected; the
// route is looked up by exactly those.
void ForwardRuntime::take_incoming_channels(SessionClock::time_point now) {
  ssh_session session = loop_.session();
  // A bounded share of each step, which leaves the loop time for connections when many channels
  // arrive together.
  for (int i = 0; i < kIncomingPerStep; ++i) {
    ssh_message message = ssh_message_get(session);
    if (message == nullptr) return;
    if (ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN ||
        ssh_message_subtype(message) != SSH_CHANNEL_FORWARDED_TCPIP) {
      // Messages of other kinds get libssh's default reply. Whichever way a message leaves this
      // loop, it has been freed exactly once.
      ssh_message_reply_default(message);
      ssh_message_free(message);
      continue;
    }
    const char* raw_address = ssh_message_channel_request_open_destination(message);
    const std::string address = raw_address != nullptr ? raw_address : "";
    const int raw_port = ssh_message_channel_request_open_destination_port(message);
    // A port out of range becomes 0; a plain cast would turn 70000 into 4464, which might be
    // another forward's port.
    const auto port = static_cast<std::uint16_t>(raw_port >= 0 && raw_port <= 65535 ? raw_port : 0);
    const auto route = routes_.find({address, port});
    if (route == routes_.end()) {
      log::warn(kSshLogTarget, "no remote forward route", {{"address", address}, {"port", std::to_string(port)}});
      ssh_message_reply_default(message);
      ssh_message_free(message);
      continue;
    }
    // Refused at the ceiling: the server closes its client's connection.
    if (!openings_->try_take()) {
      log::warn(kSshLogTarget, "remote forward refused at the ceiling of connections being opened",
                {{"address", address}, {"port", std::to_string(port)}});
      ssh_message_reply_default(message);
      ssh_message_free(message);
      continue;
    }
    SshChannelPtr channel(ssh_message_channel_request_open_reply_accept(message));
    // The accepted channel is held separately, so the message can go before the target is looked
    // at.
    ssh_message_free(message);
    if (!channel) {
      // No connection came of it, so the slot taken above has no one else to return it.
      openings_->give_back();
      continue;
    }
    const std::uint64_t id = next_connection_id_;
    add_connection(CarriedConnection::connect_target(std::move(channel), route->second.target_host,
                                                     route->second.target_port, now + connect_limit_,
                                                     [this, id] { ready_.insert(id); }));
  }
}

// ---- carried connections ----

void ForwardRuntime::add_connection(std::unique_ptr<CarriedConnection> connection) {
  const std::uint64_t id = next_connection_id_++;
  // Only a local forward's connection is still opening here; a remote forward's channel was
  // accepted before the object was made.
  if (connection->opening()) {
    opening_.insert(id);
    ++opening_by_forward_[connection->forward_id()];
  }
  // The caller's slot goes with the deadline. A connection that has one keeps the slot until
  // stop_waiting(); one that has already ended, as when every target address failed at once,
  // returns it here.
  if (connection->deadline()) {
    waiting_.insert(id);
  } else {
    openings_->give_back();  // the slot its caller took
  }
  connections_.emplace(id, std::move(connection));
  // No event announces a new connection. This first service sends the channel open, or reports a
  // failure that came during creation.
  ready_.insert(id);
}

// Only connections with news, those whose deadline passed and those waiting for the
// server's window are touched: idle ones cost nothing. A channel's open is answered by the
// server, so those still opening are asked again only once the transport has taken in bytes.
void ForwardRuntime::service_connections(SessionClock::time_point now) {
  std::set<std::uint64_t> due;
  // The set is emptied before any connection runs, so an id marked ready during this pass waits
  // for the next one and cannot keep this loop going.
  due.swap(ready_);
  if (loop_.bytes_received() != received_seen_) {
    received_seen_ = loop_.bytes_received();
    due.insert(opening_.begin(), opening_.end());
  }
  due.insert(window_blocked_.begin(), window_blocked_.end());
  for (const std::uint64_t id : waiting_) {
    // Ids in waiting_ have a deadline to read, because service_connection() takes an id out as
    // soon as its connection has none.
    if (now >= *connections_.at(id)->deadline()) due.insert(id);
  }
  for (const std::uint64_t id : due) {
    // A ready id may belong to a connection that has been dropped since, hence the lookup before
    // the service.
    if (connections_.contains(id) && service_connection(id, now)) drop_connection(id);
  }
}

bool ForwardRuntime::service_connection(std::uint64_t id, SessionClock::time_point now) {
  CarriedConnection& connection = *connections_.at(id);
  const CarriedConnection::Service result = connection.service(now);
  if (result.finished) return true;
  // The service may have changed the stage, so the books are brought up to date after it. A local
  // connection leaves both sets when its channel opens; a remote one leaves waiting_ when its
  // target is connected.
  if (!connection.opening()) stop_opening(id);
  if (!connection.deadline()) stop_waiting(id);
  if (connection.window_blocked()) {
    window_blocked_.insert(id);
  } else {
    window_blocked_.erase(id);
  }
  // Data left over at the budget raises no new event on the channel, so the connection asks for
  // its own next turn.
  if (result.more) ready_.insert(id);
  sync_connection_watch(id);
  return false;
}

void ForwardRuntime::sync_connection_watch(std::uint64_t id) {
  const CarriedConnection& connection = *connections_.at(id);
  Watched wanted{connection.watched_fd(), connection.watched_events()};
  // Poll reports errors and hang-ups even when no event is asked for, so a descriptor with nothing
  // awaited is taken out altogether and cannot keep waking the loop.
  if (wanted.events == 0) wanted.fd = -1;
  Watched& current = connection_watches_[id];
  if (wanted.fd == current.fd && wanted.events == current.events) return;
  // A change of events alone also goes through removal and a fresh add, and the descriptor never
  // has two watches from here.
  if (current.fd >= 0) loop_.remove_watch(current.fd);
  if (wanted.fd >= 0) {
    // The watch holds the id and not a pointer, so a report that comes after the connection was
    // dropped finds nothing and does no harm.
    loop_.add_watch(wanted.fd, wanted.events, [this, id](short revents) {
      if (auto found = connections_.find(id); found != connections_.end()) {
        found->second->note_ready(revents);
        ready_.insert(id);
      }
    });
  }
  current = wanted;
}

void ForwardRuntime::stop_opening(std::uint64_t id) {
  // Called after each service, but only the first call after the opening stage changes the count
  // for the forward.
  if (opening_.erase(id) == 0) return;
  const auto counted = opening_by_forward_.find(connections_.at(id)->forward_id());
  if (--counted->second == 0) opening_by_forward_.erase(counted);
}

void ForwardRuntime::stop_waiting(std::uint64_t id) {
  // Membership in waiting_ is the record of a held slot, so the erase result makes sure it is
  // returned once.
  if (waiting_.erase(id) != 0) openings_->give_back();
}

void ForwardRuntime::drop_connection(std::uint64_t id) {
  if (auto watched = connection_watches_.find(id); watched != connection_watches_.end()) {
    // Removed while the connection still owns the descriptor; the erase at the end closes it.
    if (watched->second.fd >= 0) loop_.remove_watch(watched->second.fd);
    connection_watches_.erase(watched);
  }
  // Needs the connection still in connections_, because it reads the forward id from it.
  stop_opening(id);
  stop_waiting(id);
  window_blocked_.erase(id);
  ready_.erase(id);
  connections_.erase(id);
}

void ForwardRuntime::abandon() {
  // The size of waiting_ is the number of slots this runtime still holds, so it is read before the
  // set is cleared.
  openings_->give_back(waiting_.size());
  // Destroying the connections closes their sockets and channels through their own destructors.
  connections_.clear();
  connection_watches_.clear();
  ready_.clear();
  opening_.clear();
  opening_by_forward_.clear();
  waiting_.clear();
  window_blocked_.clear();
  active_.clear();
  routes_.clear();
  jobs_.clear();
  progress_ = {};
}

}  // namespace korvelt
