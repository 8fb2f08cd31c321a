/*
 * Drives port forwards through the command interface of a test core connected to a real sshd on
 * loopback, and checks them from outside with plain sockets. A rule is stored first, then a
 * session is opened, then the forward is started on it; the start answers before its outcome is
 * known, so the tests poll the session's status list for the result. Local forwards listen inside
 * this process, which lets some tests reach their sockets through /proc/self/fd, while remote
 * forwards listen in the server. Work on one session is queued in order, and several tests lean on
 * that order to know when earlier steps are done.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "base/unique_fd.h"
#include "services/ssh/forward/forward_sockets.h"
#include "storage/app_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/tcp_peers.h"
#include "tests/support/required_peer.h"

namespace korvelt {
namespace {

using json = nlohmann::json;
using testing_support::payload_field;
using testing_support::TcpTarget;

using Clock = std::chrono::steady_clock;

// googletest builds a new fixture for each test, so every test gets its own server, database and
// secrets. Derived fixtures differ just in the timings they hand to the protected constructor.
class PortForwardSessionTest : public ::testing::Test {
 protected:
  PortForwardSessionTest() : PortForwardSessionTest(testing_support::short_test_timings()) {}
  explicit PortForwardSessionTest(const SshTimings& timings) : core_(timings) {}

  void SetUp() override {
    // Checked before anything is stored, because no test here can do its work without the server.
    KORVELT_REQUIRE_PEER(sshd_.running(), "the test sshd: " << sshd_.failure());
    // The connect request names the key as "key1" while the secret is stored under "key:key1";
    // both names have to change together.
    ASSERT_TRUE(core_.secrets().set(secret_ref("key:key1"), sshd_.client_private_key()));
    // The row gives the rules a host to belong to. Its port and auth method don't describe the
    // test server: connect_session sends the real port, user and key in its own request.
    ASSERT_TRUE(core_.state().pool.execute(
        "INSERT INTO hosts (id, label, address, port, username, tags, auth_method, sort_order, created_at, "
        "updated_at) VALUES ('host1', 'Test', '127.0.0.1', 22, 'u', '[]', 'password', 0, 1, 1)"));
  }

  // Wraps success and failure in one shape, so a test can compare the body of either. The body has
  // to be JSON even for a command with nothing to say: such a command answers with the text null,
  // which compares equal to nullptr here.
  json call(std::string_view command, const json& args) {
    const auto answer = core_.call(command, args.dump());
    return json{{"ok", answer.ok}, {"body", json::parse(answer.body)}};
  }

  // Stores a rule and returns its id without starting it. An enabled rule is started by the next
  // session that opens, so the order of this call and connect_session matters. A failed create is
  // recorded as a test failure, and an error object without an id then gives an empty string.
  std::string rule(const std::string& label, const std::string& kind, std::uint16_t bind_port,
                   std::optional<std::uint16_t> target_port, bool enabled = false,
                   const std::string& bind_host = "127.0.0.1") {
    json input{{"hostId", "host1"}, {"label", label},         {"kind", kind},
               {"bindHost", bind_host}, {"bindPort", bind_port}, {"enabled", enabled}};
    // Without a target port the key is left out altogether, which is how the dynamic rules are
    // made.
    if (target_port) input["targetPort"] = *target_port;
    const json created = call("port_forwards_create", {{"input", input}});
    EXPECT_TRUE(created["ok"]) << created;
    return created["body"].value("id", "");
  }

  // Opens a session and returns its id, or an empty string after recording a failure. The connect
  // command doesn't return until the host key is answered, so it runs on a second thread while
  // this one watches for the prompt and accepts it.
  std::string connect_session() {
    const std::string args = R"({"request":{"hostId":"host1","hostLabel":"Test","address":"127.0.0.1","port":)" +
                             std::to_string(sshd_.port()) + R"(,"username":")" + sshd_.user() +
                             R"(","authMethod":"key","privateKey":"key1","cols":80,"rows":24}})";
    auto pending = std::async(std::launch::async, [&] { return core_.call("ssh_connect", args); });
    bool answered = false;
    // The wait is both the pause between polls and the way out: a connect that fails before any
    // prompt makes the future ready and ends the loop as well.
    while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      const auto prompts = core_.events().named("ssh:host-key");
      // One answer is enough for a connect; without the flag each further poll would accept the
      // same prompt again.
      if (!answered && !prompts.empty()) {
        core_.call("ssh_accept_host_key", R"({"sessionId":")" + *payload_field(prompts.back(), "sessionId") + R"("})");
        answered = true;
      }
    }
    const auto answer = pending.get();
    EXPECT_TRUE(answer.ok) << answer.body;
    return answer.ok ? json::parse(answer.body)["id"].get<std::string>() : "";
  }

  // Queues the start and returns. The body is null even when the start goes on to fail, so the
  // outcome has to be read from the status list.
  json start(const std::string& session, const std::string& forward) {
    return call("port_forwards_start_session", {{"sessionId", session}, {"forwardId", forward}});
  }
  // A stopped forward leaves the status list instead of getting a status of its own, so callers
  // wait for its id to disappear.
  json stop(const std::string& session, const std::string& forward) {
    return call("port_forwards_stop_session", {{"sessionId", session}, {"forwardId", forward}});
  }
  // The body is an array for a live session and an error object for an ended one. The waiting
  // helpers below index each element as a status, so they need a live session.
  json statuses(const std::string& session) {
    return call("port_forwards_active_list", {{"sessionId", session}})["body"];
  }

  // The status of a forward once `accept` holds for it (or the last one seen).
  json wait_status(const std::string& session, const std::string& forward,
                   const std::function<bool(const json&)>& accept) {
    // The limit is generous because it is reached only when something is wrong; a passing test
    // leaves at the first poll that satisfies it.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Stays null until the forward first appears. Later polls overwrite it, so after a time-out
    // the caller's check reports the state that was really reached.
    json seen;
    while (Clock::now() < deadline) {
      for (const auto& status : statuses(session)) {
        if (status["forwardId"] == forward) seen = status;
      }
      // The predicate is not called before a status exists, so it may index the object without
      // checking for null.
      if (!seen.is_null() && accept(seen)) return seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
  }
  // A failed forward doesn't end this wait early: the full 20 seconds pass before the failed
  // status comes back, so tests that expect a failure use wait_status with their own predicate.
  json wait_active(const std::string& session, const std::string& forward) {
    return wait_status(session, forward, [](const json& s) { return s["status"] == "active"; });
  }

  struct LocalForward {
    std::uint16_t port = 0;
    std::string id;
    std::string session;
    json status;  // once active, or the last one seen
  };

  // A local forward on a free port to `target_port`, started on a new session.
  LocalForward start_local_forward(const std::string& label, std::uint16_t target_port) {
    LocalForward forward;
    forward.port = testing_support::free_tcp_port();
    forward.id = rule(label, "local", forward.port, target_port);
    forward.session = connect_session();
    start(forward.session, forward.id);
    // Nothing is asserted here, because the ASSERT macros return without a value and can't be used
    // in a function that returns one. Callers check the status themselves where it matters.
    forward.status = wait_active(forward.session, forward.id);
    return forward;
  }

  // A new session with each of `forwards` started and active; the session's id.
  std::string session_with(const std::vector<std::string>& forwards) {
    const std::string session = connect_session();
    // All starts are queued before the first wait, so the forwards come up on the same session one
    // behind the other instead of each being waited for in turn.
    for (const auto& id : forwards) start(session, id);
    for (const auto& id : forwards) EXPECT_EQ(wait_active(session, id)["status"], "active") << id;
    return session;
  }

  // Statuses are written when the session thread has done everything queued before.
  void settle(const std::string& session) {
    // A dynamic rule is sure to fail with a fixed reason, so its failed status serves as a marker:
    // once it shows, whatever was queued earlier has been handled. The counter keeps the labels
    // apart when a test settles more than once.
    const std::string marker = rule("zz-marker-" + std::to_string(markers_++), "dynamic", 1, std::nullopt);
    start(session, marker);
    wait_status(session, marker, [](const json& s) { return s["status"] == "failed"; });
    // The marker is taken out again, and its removal waited for, so that tests comparing the size
    // or content of the list see just their own forwards.
    stop(session, marker);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && statuses(session).dump().find(marker) != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits until `count()` reaches `wanted` (or 20 s pass); the last count.
  static std::size_t wait_count(const std::function<std::size_t()>& count, std::size_t wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::size_t seen = count();
    // Waits for the exact number, not for at least that many. A count still rising can match in
    // passing, for instance 6 on its way to 7, so a test about an upper bound has to look again
    // later.
    while (seen != wanted && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen = count();
    }
    return seen;
  }

  // Declared before the core so that it is destroyed after it: the sessions are torn down while
  // the server still exists.
  testing_support::TestSshd sshd_;
  testing_support::SshTestCore core_;
  int markers_ = 0;
};

// Both forwards lead to the same echo target, so each payload crosses its tunnel twice, once out
// and once back. The local one is accepted in this process and the remote one by the server, which
// covers both ways of opening a channel.
TEST_F(PortForwardSessionTest, OneMebibyteEachWayThroughALocalAndARemoteForward) {
  TcpTarget echo(TcpTarget::Mode::kEcho);
  const std::uint16_t local_port = testing_support::free_tcp_port();
  const std::uint16_t remote_port = testing_support::free_tcp_port();
  const std::string local = rule("local", "local", local_port, echo.port());
  const std::string remote = rule("remote", "remote", remote_port, echo.port());
  const std::string session = connect_session();
  // Null means the start was taken in, not that the port is listening yet; the waits that follow
  // establish that.
  ASSERT_EQ(start(session, local)["body"], nullptr);
  ASSERT_EQ(start(session, remote)["body"], nullptr);
  const json status = wait_active(session, local);
  EXPECT_EQ(status["targetHost"], "127.0.0.1") << "a rule without target host goes to 127.0.0.1";
  EXPECT_EQ(status["targetPort"], echo.port());
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_EQ(wait_active(session, remote)["bindPort"], remote_port);

  // 1 << 20 is 1,048,576 bytes. Varied content shows lost, repeated or reordered pieces, which a
  // run of one byte would hide.
  const std::string payload = testing_support::random_bytes(1 << 20, 7);
  for (const std::uint16_t port : {local_port, remote_port}) {
    const std::string back = testing_support::echo_through(port, payload);
    EXPECT_EQ(back.size(), payload.size()) << "through port " << port;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two megabyte strings; the size
    // check above already tells a short answer from a changed one.
    EXPECT_TRUE(back == payload) << "the bytes came back changed through port " << port;
  }
}

// Covers both kinds of forward with each side finishing first. One target answers only after it
// has seen the client's end of stream, the other speaks and closes before the client has sent
// anything.
TEST_F(PortForwardSessionTest, EndsOfStreamPassInEachDirection) {
  TcpTarget replier(TcpTarget::Mode::kReplyAfterEof);
  TcpTarget greeter(TcpTarget::Mode::kGreetAndClose);
  struct Case {
    const char* name;
    const char* kind;
    // A reference, so that the loop can tell by address which of the two targets a case uses.
    const TcpTarget& target;
  };
  const std::string session = connect_session();
  const std::vector<Case> cases = {{"local", "local", replier}, {"remote", "remote", replier},
                                   {"local, server first", "local", greeter},
                                   {"remote, server first", "remote", greeter}};
  for (const auto& c : cases) {
    const std::uint16_t port = testing_support::free_tcp_port();
    const std::string id = rule(c.name, c.kind, port, c.target.port());
    start(session, id);
    ASSERT_EQ(wait_active(session, id)["status"], "active") << c.name;
    UniqueFd client = testing_support::connect_loopback(port);
    ASSERT_TRUE(client.valid()) << c.name;
    if (&c.target == &replier) {
      // The client finishes sending and waits for its answer, as `nc -N` does.
      ASSERT_TRUE(testing_support::send_all(client.get(), "question"));
      ::shutdown(client.get(), SHUT_WR);
      // The answer needs two things: the client's half-close has to travel through the tunnel to
      // the target, and the opposite direction has to stay open afterwards. A tunnel that closed
      // both ways at the first end of stream would give an empty string.
      EXPECT_EQ(testing_support::recv_until_eof(client.get()), "reply:question") << c.name;
    } else {
      // The read returns only at end of stream, so getting here at all shows that the target's
      // close was passed on after its data.
      EXPECT_EQ(testing_support::recv_until_eof(client.get()), "bye") << c.name << ": the client sees the end";
    }
  }
}

// A target that refuses should cost one client its connection and nothing more: the listener, the
// session and a second forward on it are each checked afterwards.
TEST_F(PortForwardSessionTest, ARefusedChannelClosesOnlyThatConnection) {
  testing_support::LogCapture logs;
  TcpTarget echo(TcpTarget::Mode::kEcho);
  // Nothing listens on the target port, so the server's attempt to reach it is refused. The
  // forward itself still becomes active, since the target isn't tried until a client comes.
  LocalForward dead = start_local_forward("dead", testing_support::free_tcp_port());
  ASSERT_EQ(dead.status["status"], "active");
  const std::string& session = dead.session;
  // The second round is the one that matters: it connects after the first refusal has been dealt
  // with.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd client = testing_support::connect_loopback(dead.port);
    ASSERT_TRUE(client.valid()) << "the listener goes on after a refusal";
    // An empty string means the connection was closed without a byte; the client learns of the
    // refusal in no other way.
    EXPECT_EQ(testing_support::recv_until_eof(client.get()), "");
  }
  EXPECT_EQ(wait_active(session, dead.id)["status"], "active");
  EXPECT_FALSE(logs.matching("direct-tcpip open failed").empty());
  const std::uint16_t other = testing_support::free_tcp_port();
  const std::string live = rule("live", "local", other, echo.port());
  start(session, live);
  wait_active(session, live);
  EXPECT_EQ(testing_support::echo_through(other, "still works"), "still works");
}

// Five starts on one session, of which three must fail for different reasons: a local port already
// bound, a kind that isn't supported, and a remote address and port already routed.
TEST_F(PortForwardSessionTest, FailedStartsShowTheirReasonAndAnswerNull) {
  const std::uint16_t port = testing_support::free_tcp_port();
  const std::uint16_t remote_port = testing_support::free_tcp_port();
  // The target ports 9 and 10 are never connected to in this test, so any number would do; the two
  // remote rules differ in theirs so that the surviving route can be told apart.
  const std::string first = rule("first", "local", port, 9);
  const std::string second = rule("second", "local", port, 9);
  const std::string socks = rule("socks", "dynamic", 1080, std::nullopt);
  const std::string remote_a = rule("remote a", "remote", remote_port, 9);
  const std::string remote_b = rule("remote b", "remote", remote_port, 10);
  const std::string session = connect_session();
  // The order decides who loses. The first rule of each pair takes the port and the later one
  // finds it in use.
  for (const auto& id : {first, second, socks, remote_a, remote_b}) EXPECT_EQ(start(session, id)["body"], nullptr);
  auto failed = [](const json& s) { return s["status"] == "failed"; };
  const json conflict = wait_status(session, second, failed);
  EXPECT_EQ(conflict["error"],
            "Could not bind 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  const json dynamic = wait_status(session, socks, failed);
  EXPECT_EQ(dynamic["error"], "Dynamic (-D) SOCKS forwarding is not supported yet.");
  EXPECT_EQ(dynamic["targetPort"], nullptr) << "a failed status copies the rule as stored";
  EXPECT_EQ(wait_active(session, first)["status"], "active");
  EXPECT_EQ(wait_active(session, remote_a)["targetPort"], 9);
  const json routed = wait_status(session, remote_b, failed);
  EXPECT_EQ(routed["status"], "failed") << "a second route on one address and port would go unseen";
  // Failed forwards stay in the list beside the running ones: first and remote_a are active, while
  // second, socks and remote_b are failed.
  EXPECT_EQ(statuses(session).size(), 5u);
}

// Checks that a repeated start is harmless and that starts and stops queued together take effect
// in the order they were given.
TEST_F(PortForwardSessionTest, StartTwiceListensOnceAndStopFreesThePort) {
  TcpTarget echo(TcpTarget::Mode::kEcho);
  const std::uint16_t port = testing_support::free_tcp_port();
  const std::string id = rule("web", "local", port, echo.port());
  const std::string session = connect_session();
  start(session, id);
  start(session, id);
  // Waiting for "active" wouldn't be enough, because the first start alone brings that about.
  // Settling makes sure the second start has been handled before the statuses are counted.
  settle(session);
  ASSERT_EQ(statuses(session).size(), 1u);
  EXPECT_EQ(testing_support::echo_through(port, "ping"), "ping");

  // Start, stop and start again queued at once keep their order.
  stop(session, id);
  settle(session);
  EXPECT_EQ(statuses(session), json::array());
  // The status list could be emptied while the socket stayed open, so the port itself is tried
  // too.
  EXPECT_FALSE(testing_support::connect_loopback(port).valid()) << "nothing listens after the stop";
  start(session, id);
  stop(session, id);
  settle(session);
  EXPECT_EQ(statuses(session), json::array()) << "a stop queued after a start takes effect after it";
}

// The listening socket of this process on a loopback port, found among its descriptors.
int listener_on(std::uint16_t port) {
  // The list also holds descriptors that aren't sockets, the one used to read this directory among
  // them; getsockname fails on those and they are passed over.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    // Accepted connections share the listener's local port, so the port alone doesn't identify it.
    // SO_ACCEPTCONN is set only on a listening socket.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == port &&
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening) {
      return fd;
    }
  }
  return -1;
}

// Breaks the listener from outside its owner, which works because the forward's socket lives in
// this same process.
TEST_F(PortForwardSessionTest, AListenerThatCannotAcceptIsFailedAndStartsAgain) {
  TcpTarget echo(TcpTarget::Mode::kEcho);
  LocalForward web = start_local_forward("web", echo.port());
  ASSERT_EQ(web.status["status"], "active");
  const int listener = listener_on(web.port);
  ASSERT_GE(listener, 0);
  // A listener shut down under it makes accept fail for good (EINVAL).
  ::shutdown(listener, SHUT_RDWR);
  json failed = wait_status(web.session, web.id, [](const json& s) { return s["status"] == "failed"; });
  EXPECT_EQ(failed["status"], "failed") << "a dead listener is never shown as active";
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Local forward stopped accepting connections: "));
  // A second start of a running forward changes nothing, but a start of a failed one listens
  // again, here on the same port.
  start(web.session, web.id);
  EXPECT_EQ(wait_active(web.session, web.id)["status"], "active");
  EXPECT_EQ(testing_support::echo_through(web.port, "again"), "again");
}

// Uses up every descriptor of the process for a moment, so that accept fails although the listener
// itself is sound. Such a shortage must not be treated like the lasting failure in the test
// before.
TEST_F(PortForwardSessionTest, AListenerShortOfDescriptorsRestsAndAcceptsLater) {
  testing_support::LogCapture logs;
  TcpTarget echo(TcpTarget::Mode::kEcho);
  LocalForward web = start_local_forward("web", echo.port());
  ASSERT_EQ(web.status["status"], "active");

  // Opened before the limit is lowered, because socket() would fail afterwards. Connecting later
  // needs no further descriptor on this side.
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The new limit depends on the highest number in use, not on how many descriptors there are,
  // because the limit applies to the number itself.
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  // No descriptor is left in the process: the accept fails with EMFILE.
  rlimit tight = saved;
  // The limit is one above the highest number allowed. With 41 as the highest in use it becomes
  // 42, which permits 0 to 41 and nothing new above them.
  tight.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  // Numbers below the limit may still be free where something was closed earlier. dup takes the
  // lowest free one each time, so the loop fills every gap and ends when none is left.
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  // The kernel completes the connection from the backlog before anyone accepts it, so this can
  // succeed during the shortage. The result is kept and checked later.
  const int connected = testing_support::connect_to_loopback(client.get(), web.port);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (logs.matching("local forward accept failed").empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Descriptors and limit are restored before the next assertion: a fatal one returns from the
  // test at once and would leave the whole process unable to open anything.
  for (const int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(connected, 0);
  EXPECT_FALSE(logs.matching("Too many open files").empty());
  EXPECT_EQ(wait_active(web.session, web.id)["status"], "active") << "a short-lived shortage keeps the forward";
  ASSERT_TRUE(testing_support::send_all(client.get(), "later"));
  ::shutdown(client.get(), SHUT_WR);
  EXPECT_EQ(testing_support::recv_until_eof(client.get()), "later") << "the waiting client is accepted after the rest";
}

// Connecting to this target neither succeeds nor fails, so a session thread that waited for it
// would stop serving the shell. The local forward makes the server wait and the remote one makes
// this side wait.
TEST_F(PortForwardSessionTest, ASlowTargetDoesNotHoldUpTheTerminal) {
  testing_support::StalledTarget stalled;
  const std::uint16_t local_port = testing_support::free_tcp_port();
  const std::uint16_t remote_port = testing_support::free_tcp_port();
  const std::string local = rule("slow local", "local", local_port, stalled.port());
  const std::string remote = rule("slow remote", "remote", remote_port, stalled.port());
  const std::string session = session_with({local, remote});
  UniqueFd through_local = testing_support::connect_loopback(local_port);
  UniqueFd through_remote = testing_support::connect_loopback(remote_port);
  ASSERT_TRUE(through_local.valid() && through_remote.valid());
  // Both taken in: the server and the session each try to reach the target.
  EXPECT_EQ(wait_count([&] { return stalled.connecting(); }, 2), 2u);
  // The shell has to compute the sum for "typed-42" to appear. The terminal's echo of the typed
  // line holds "typed-$((20+22))" and can't satisfy the wait.
  core_.call("ssh_write", json{{"sessionId", session}, {"data", "echo typed-$((20+22))\n"}}.dump());
  EXPECT_TRUE(core_.wait_for_output("ssh:data", session, "typed-42", std::chrono::seconds(10)));
  char byte;
  // A return of -1 means the connection is open with nothing to read; had it been closed in an
  // orderly way, recv would return 0.
  EXPECT_EQ(::recv(through_local.get(), &byte, 1, MSG_DONTWAIT), -1) << "the local connection is still waiting";
  EXPECT_EQ(::recv(through_remote.get(), &byte, 1, MSG_DONTWAIT), -1) << "the remote connection is still waiting";
}

// The clients run on threads of their own and overlap, so their channels share one session and
// their data is interleaved.
TEST_F(PortForwardSessionTest, FiftyParallelConnectionsThroughOneForward) {
  TcpTarget echo(TcpTarget::Mode::kEcho);
  const std::uint16_t port = start_local_forward("many", echo.port()).port;
  std::vector<std::future<bool>> clients;
  for (unsigned i = 0; i < 50; ++i) {
    clients.push_back(std::async(std::launch::async, [port, i] {
      // Each client's number selects its data, so bytes delivered to the wrong connection show up
      // as a mismatch, not just lost ones.
      const std::string payload = testing_support::random_bytes(64 * 1024, i);
      return testing_support::echo_through(port, payload) == payload;
    }));
  }
  int complete = 0;
  for (auto& client : clients) complete += client.get() ? 1 : 0;
  EXPECT_EQ(complete, 50);
}

// Each piece of a reply goes to the client as it comes: a client that waits for the whole
// reply would otherwise get its last piece only after acknowledging the first.
TEST_F(PortForwardSessionTest, ACarriedClientSocketSendsWithoutDelay) {
  TcpTarget echo(TcpTarget::Mode::kEcho);
  const std::uint16_t port = start_local_forward("quick", echo.port()).port;
  UniqueFd client = testing_support::connect_loopback(port);
  ASSERT_TRUE(client.valid());
  const std::uint16_t client_port = testing_support::bound_port(client.get());
  // One byte is sent and its echo awaited before the descriptors are searched, since connect can
  // succeed while the connection is still in the backlog and has no descriptor yet.
  ASSERT_EQ(::send(client.get(), "x", 1, MSG_NOSIGNAL), 1);
  char echoed = 0;
  ASSERT_EQ(::recv(client.get(), &echoed, 1, 0), 1);  // carried by now
  int carried = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    // The wanted socket is the forward's end of this connection: its local port is the forward's
    // and its peer is the client. The listener has the same local port but no peer, and the
    // client's own socket has the two ports the other way round.
    if (testing_support::bound_port(fd) == port && peer_of(fd).second == client_port) carried = fd;
  }
  ASSERT_GE(carried, 0);
  int no_delay = 0;
  socklen_t length = sizeof no_delay;
  ASSERT_EQ(::getsockopt(carried, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
  EXPECT_EQ(no_delay, 1);
}

// The server answers a channel open only once it reaches the target: channels to a target
// that never answers stay opening, and the session's other forward still takes every client.
TEST_F(PortForwardSessionTest, ChannelsThatNeverOpenLeaveAnotherForwardAccepting) {
  testing_support::StalledTarget stalled;
  TcpTarget echo(TcpTarget::Mode::kEcho);
  const std::uint16_t stalled_port = testing_support::free_tcp_port();
  const std::uint16_t web_port = testing_support::free_tcp_port();
  const std::string hanging_forward = rule("hanging", "local", stalled_port, stalled.port());
  const std::string web = rule("web", "local", web_port, echo.port());
  // The returned id isn't needed: the session belongs to the core and stays open until the fixture
  // goes.
  session_with({hanging_forward, web});
  std::vector<UniqueFd> hanging;
  for (int i = 0; i < 40; ++i) {
    hanging.push_back(testing_support::connect_loopback(stalled_port));
    ASSERT_TRUE(hanging.back().valid());
  }
  // Taken in, their channels opening: the server tries to reach the target for each.
  EXPECT_EQ(wait_count([&] { return stalled.connecting(); }, 40), 40u);

  // These clients start only after all 40 channels are known to be pending, so each of them is
  // accepted while the others hang.
  std::vector<std::future<bool>> clients;
  for (unsigned i = 0; i < 50; ++i) {
    clients.push_back(std::async(std::launch::async, [web_port, i] {
      const std::string payload = testing_support::random_bytes(4096, i);
      return testing_support::echo_through(web_port, payload) == payload;
    }));
  }
  int complete = 0;
  for (auto& client : clients) complete += client.get() ? 1 : 0;
  EXPECT_EQ(complete, 50);
  char byte;
  // Serving the other forward must not come at the price of dropping these: 0 from recv would mean
  // that the session had closed one.
  for (const auto& connection : hanging) {
    EXPECT_EQ(::recv(connection.get(), &byte, 1, MSG_DONTWAIT), -1) << "a hanging connection was given up";
  }
}

// Each connection being opened holds a descriptor: across the forwards of every session no
// more than the ceiling are taken in at once, the rest wait in their listeners' backlogs,
// and room that one session gives back lets another's take its next.
class PortForwardCeilingTest : public PortForwardSessionTest {
 protected:
  // Chosen below the eight clients the test opens, and above the four that one session gets, so
  // the limit is reached only when both sessions are counted together.
  static constexpr std::size_t kCeiling = 6;
  PortForwardCeilingTest() : PortForwardSessionTest(with_ceiling()) {}

  // Static, because it runs to produce the base class's argument, before any part of the object
  // has been built.
  static SshTimings with_ceiling() {
    auto timings = testing_support::short_test_timings();
    timings.forward_opening_ceiling = kCeiling;
    return timings;
  }
};

// Four clients on each of two sessions make eight. Six are taken in and two are left in the
// backlogs, but how these divide between the sessions is not fixed, so the test adds both up.
TEST_F(PortForwardCeilingTest, ConnectionsBeingOpenedStayUnderOneCeilingAcrossSessions) {
  testing_support::StalledTarget stalled;
  LocalForward first = start_local_forward("first", stalled.port());
  LocalForward second = start_local_forward("second", stalled.port());
  ASSERT_EQ(first.status["status"], "active");
  ASSERT_EQ(second.status["status"], "active");
  std::vector<UniqueFd> clients;
  for (const auto* forward : {&first, &second}) {
    for (int i = 0; i < 4; ++i) {
      clients.push_back(testing_support::connect_loopback(forward->port));
      ASSERT_TRUE(clients.back().valid());
    }
  }
  EXPECT_EQ(wait_count([&] { return stalled.connecting(); }, kCeiling), kCeiling);
  // The count above can match while it is still rising. Settling makes both sessions work through
  // their queues once more, which gives a seventh connection the chance to show before the counts
  // are read again.
  settle(first.session);
  settle(second.session);
  const auto waiting = [&] {
    return testing_support::sockets_of_port(first.port).backlog + testing_support::sockets_of_port(second.port).backlog;
  };
  // With a ceiling of 6 this is 2. The backlog is where clients wait: their connect has succeeded
  // although nobody has accepted them.
  EXPECT_EQ(waiting(), 8 - kCeiling) << "beyond the ceiling clients wait to be taken in";
  EXPECT_EQ(stalled.connecting(), kCeiling);

  // The first session ends: its connections give their room back to the second's clients.
  core_.call("ssh_disconnect", json{{"sessionId", first.session}}.dump());
  // With the first session gone, at most the second's four clients remain, which fits under six,
  // so its backlog has to empty completely.
  EXPECT_EQ(wait_count([&] { return testing_support::sockets_of_port(second.port).backlog; }, 0), 0u);
}

// Rules stored as enabled need no start call. One of them is made to fail by holding its port, to
// see that applying the rules again picks up what failed and leaves the rest alone.
TEST_F(PortForwardSessionTest, EnabledRulesStartWithTheSessionAndApplyRetriesFailures) {
  TcpTarget echo(TcpTarget::Mode::kEcho);
  const std::uint16_t port = testing_support::free_tcp_port();
  const std::uint16_t busy_port = testing_support::free_tcp_port();
  const std::string enabled = rule("enabled", "local", port, echo.port(), true);
  const std::string busy = rule("busy", "local", busy_port, echo.port(), true);
  rule("disabled", "local", testing_support::free_tcp_port(), echo.port(), false);
  // Something else holds the second rule's port when the session opens.
  UniqueFd blocker = testing_support::listen_loopback(busy_port, 1);
  // The port has to be held before the session opens, since the enabled rules are started along
  // with it.
  ASSERT_TRUE(blocker.valid());

  const std::string session = connect_session();
  EXPECT_EQ(wait_active(session, enabled)["status"], "active");
  EXPECT_EQ(wait_status(session, busy, [](const json& s) { return s["status"] == "failed"; })["status"], "failed");
  // The failed rule counts as well; what must be missing is the disabled one.
  EXPECT_EQ(statuses(session).size(), 2u) << "only enabled rules start by themselves";
  EXPECT_EQ(testing_support::echo_through(port, "auto"), "auto");

  // The port is freed before the rules are applied; otherwise the retry would fail just as the
  // first start did.
  blocker.reset();
  EXPECT_EQ(call("port_forwards_apply_session", {{"sessionId", session}})["body"], nullptr);
  EXPECT_EQ(wait_active(session, busy)["status"], "active") << "apply retries a failed start";
  EXPECT_EQ(statuses(session).size(), 2u) << "apply leaves running forwards as they are";
}

// Keepalives go out every 100 ms and the server answers each: the forward requests and
// cancels share libssh's one slot for answers with them.
class PortForwardKeepaliveTest : public PortForwardSessionTest {
 protected:
  PortForwardKeepaliveTest() : PortForwardSessionTest(frequent_keepalives()) {}

  static SshTimings frequent_keepalives() {
    auto timings = testing_support::short_test_timings();
    // Frequent enough that keepalives fall between and around the forward requests of a test
    // lasting a few seconds.
    timings.keepalive_interval = std::chrono::milliseconds(100);
    return timings;
  }
};

// If an answer to a keepalive were taken for the answer to a forward request, or the other way
// round, a start or a stop would go wrong. Several rounds move the requests to different points of
// the keepalive cycle.
TEST_F(PortForwardKeepaliveTest, RemoteForwardsStartAndStopBetweenAnsweredKeepalives) {
  TcpTarget echo(TcpTarget::Mode::kEcho);
  const std::string session = connect_session();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint16_t port = testing_support::free_tcp_port();
    const std::string id = rule("remote " + std::to_string(round), "remote", port, echo.port());
    // 130 ms is longer than the 100 ms interval, so a keepalive falls due between the previous
    // request and this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(130));
    start(session, id);
    // Takes the first status that appears, whatever it is. Waiting for "active" would hide a start
    // that was first reported as failed.
    const json status = wait_status(session, id, [](const json&) { return true; });
    ASSERT_EQ(status["status"], "active") << status;
    EXPECT_EQ(testing_support::echo_through(port, "ping"), "ping");
    std::this_thread::sleep_for(std::chrono::milliseconds(130));
    stop(session, id);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && statuses(session).dump().find(id) != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The listening socket of a remote forward belongs to the server, so a refused connect shows
    // that the cancel took effect there and not just in the status list.
    EXPECT_FALSE(testing_support::connect_loopback(port).valid()) << "the server still listens after the stop";
  }
}

// All four session commands have to give the same answer once the session is gone, even though the
// rule itself still exists in the database.
TEST_F(PortForwardSessionTest, AnEndedSessionIsNotFound) {
  const std::string id = rule("web", "local", testing_support::free_tcp_port(), 80);
  const std::string session = connect_session();
  core_.call("ssh_disconnect", json{{"sessionId", session}}.dump());
  // The whole body is compared, so an additional field in the error would fail the test as well.
  const json not_found{{"code", "NOT_FOUND"}, {"message", "Session was not found."}};
  EXPECT_EQ(start(session, id)["body"], not_found);
  EXPECT_EQ(stop(session, id)["body"], not_found);
  EXPECT_EQ(call("port_forwards_apply_session", {{"sessionId", session}})["body"], not_found);
  EXPECT_EQ(call("port_forwards_active_list", {{"sessionId", session}})["body"], not_found);
}

}  // namespace
}  // namespace korvelt
