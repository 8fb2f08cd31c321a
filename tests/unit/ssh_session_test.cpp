/*
 * Drives the SSH commands end to end against a local test sshd: requests go in as JSON, and the
 * tests judge the answers, the recorded events, the log and what the server still holds. The
 * fixture's connect runs ssh_connect on a second thread and answers the host-key question from the
 * first, because the command stays open until that question is settled. Tests that need other
 * limits or server options replace core_ or sshd_ before connecting and, for key logins, store the
 * private key again. A few tests near the end use a scripted server, a silent socket or
 * HostKeyTrust directly.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "services/ssh/host_key_trust.h"
#include "services/ssh/session_event_sink.h"
#include "services/ssh/ssh_connect.h"
#include "services/ssh/ssh_service.h"
#include "storage/app_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_ssh_server.h"
#include "tests/support/sshd_fixture.h"
#include "tests/support/ssh_test_core.h"
#include "tests/support/tcp_peers.h"
#include "tests/support/required_peer.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using testing_support::payload_field;
using testing_support::SshTestCore;
using testing_support::TestSshd;

// The request is joined as text, so `extra` must be finished JSON members without a comma at
// either end, and the other values are not escaped. Port 0 stands for the port of the given
// server.
std::string connect_args(const TestSshd& sshd, const std::string& extra = R"("authMethod":"key","privateKey":"key1")",
                         std::uint16_t port = 0, const std::string& host_id = "host1") {
  return R"({"request":{"hostId":")" + host_id + R"(","hostLabel":"Test","address":"127.0.0.1","port":)" +
         std::to_string(port != 0 ? port : sshd.port()) + R"(,"username":")" + sshd.user() + R"(",)" + extra +
         R"(,"cols":80,"rows":24}})";
}

testing_support::SshdOptions host_keys(std::vector<std::string> types) {
  testing_support::SshdOptions options;
  options.host_key_types = std::move(types);
  return options;
}

// A new server and core are made for each test, so keys trusted and events recorded in one test
// cannot affect the next.
class SshSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVELT_REQUIRE_PEER(sshd_->running(), "the test sshd: " << sshd_->failure());
    // The secret is stored under key:key1, while requests name it as key1 in privateKey. Both must
    // agree or the login fails before it connects.
    ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  }

  // Runs ssh_connect; answers the host-key question with `answer` when one is asked.
  testing_support::Answer connect(const char* answer = "ssh_accept_host_key", std::string args = {}) {
    if (args.empty()) args = connect_args(*sshd_);
    // Counted before the call so that a question from an earlier connection is not taken for this
    // one. With one prompt already recorded, the loop answers only once there are two.
    const std::size_t asked_before = core_->events().named("ssh:host-key").size();
    // ssh_connect does not return while its question is open, so calling it on this thread would
    // leave nobody to answer.
    auto pending = std::async(std::launch::async, [this, args] { return core_->call("ssh_connect", args); });
    while (pending.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      const auto prompts = core_->events().named("ssh:host-key");
      if (prompts.size() > asked_before && answer != nullptr) {
        const auto id = payload_field(prompts.back(), "sessionId").value();
        core_->call(answer, R"({"sessionId":")" + id + R"("})");
        // Cleared so that the later rounds of this loop do not answer the same question again. A
        // caller that passes nullptr gets the same effect from the start: a question is left open.
        answer = nullptr;
      }
    }
    return pending.get();
  }

  // Returns an empty id on failure. A failed EXPECT lets the function go on to return a value,
  // which ASSERT cannot do here, so callers check the id themselves where the rest depends on it.
  std::string connected_id(const char* answer = "ssh_accept_host_key") {
    const auto answer_body = connect(answer);
    EXPECT_TRUE(answer_body.ok) << answer_body.body;
    return answer_body.ok ? nlohmann::json::parse(answer_body.body)["id"].get<std::string>() : "";
  }

  // Gives the session's whole history in the order of the events. A JSON null reason reads as
  // connected/null, while connected/? would mean that the field is absent from the event.
  std::vector<std::string> statuses_of(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& event : core_->events().named("ssh:status")) {
      if (payload_field(event, "sessionId") != id) continue;
      out.push_back(*payload_field(event, "status") + "/" + payload_field(event, "reason").value_or("?"));
    }
    return out;
  }

  // Looks through the whole history, not just the last status, so a status that passes between two
  // looks is still found. One that was reached before the call returns true at once.
  bool wait_status(const std::string& id, const std::string& status_and_reason) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto seen = statuses_of(id);
      if (std::find(seen.begin(), seen.end(), status_and_reason) != seen.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  testing_support::Answer write(const std::string& id, const std::string& data) {
    // The text goes through the JSON library because it holds characters such as line feeds and
    // Ctrl-C, which must be escaped inside a JSON string.
    return core_->call("ssh_write", nlohmann::json{{"sessionId", id}, {"data", data}}.dump());
  }

  // The server ends a connection's processes once its socket closes; waits for that.
  void expect_no_connection_remains() {
    const auto remains = [&] {
      return testing_support::sockets_of_port(sshd_->port()).held > 0 || sshd_->connection_process_count() > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (remains() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Measured again after the wait, with separate checks, so a failure tells whether our side
    // kept a socket or the server kept a process.
    EXPECT_EQ(testing_support::sockets_of_port(sshd_->port()).held, 0u);
    EXPECT_EQ(sshd_->connection_process_count(), 0u);
  }

  // Members are destroyed in reverse order, so the core and its sessions go before the server they
  // talk to.
  std::unique_ptr<TestSshd> sshd_ = std::make_unique<TestSshd>();
  std::unique_ptr<SshTestCore> core_ = std::make_unique<SshTestCore>();
};

TEST_F(SshSessionTest, ASavedKeyConnectsTypesAndDisconnectsThroughTheCommands) {
  const std::string id = connected_id();
  ASSERT_FALSE(id.empty());
  // The whole list is compared, so a missing, repeated or reordered step fails as well as a wrong
  // one.
  EXPECT_EQ(statuses_of(id), (std::vector<std::string>{"connecting/null", "authenticating/null", "opening_pty/null",
                                                       "connected/null"}));
  const auto prompt = core_->events().named("ssh:host-key").at(0);
  // The prompt's address includes the port, the same form in which trusted keys are looked up.
  EXPECT_EQ(payload_field(prompt, "address"), "127.0.0.1:" + std::to_string(sshd_->port()));
  EXPECT_EQ(payload_field(prompt, "algorithm"), "ed25519");
  EXPECT_EQ(payload_field(prompt, "keyType"), "ssh-ed25519");
  EXPECT_EQ(payload_field(prompt, "fingerprint"), sshd_->host_key_fingerprint("ed25519"));
  EXPECT_EQ(payload_field(prompt, "alreadyKnown"), "false");
  EXPECT_EQ(payload_field(prompt, "conflict"), "false");

  // The terminal echoes the typed line, so the expected text must not occur in it. The line
  // contains $((40+2)), and hello-42 can come only from the shell that worked it out. Later tests
  // use the same trick.
  ASSERT_TRUE(write(id, "echo hello-$((40+2))\n").ok);
  EXPECT_TRUE(core_->wait_for_output("ssh:data", id, "hello-42"));
  EXPECT_NE(core_->call("sessions_list").body.find(R"("status":"connected")"), std::string::npos);

  EXPECT_EQ(core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})").body, "null");
  EXPECT_TRUE(wait_status(id, "disconnected/user"));
  EXPECT_EQ(core_->events().named("ssh:removed").at(0).payload, R"({"sessionId":")" + id + R"(","reason":"user"})");
  // The first disconnect removed the session from the list, so a second one with the same id has
  // nothing to find.
  EXPECT_EQ(core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})").body,
            R"({"code":"NOT_FOUND","message":"Session was not found."})");
  EXPECT_EQ(core_->call("sessions_list").body, "[]");
}

TEST_F(SshSessionTest, AKnownKeyIsAcceptedSilently) {
  ASSERT_FALSE(connected_id().empty());
  // Nobody would answer a question here, so a connection without an answer shows that the stored
  // key was enough.
  ASSERT_FALSE(connected_id(nullptr).empty());
  EXPECT_EQ(core_->events().named("ssh:host-key").size(), 1u);
}

// Shared by the tests for a new and for a changed key: refusing either one gives the same answer.
constexpr const char* kHostKeyRejectedAnswer =
    R"({"code":"CONFLICT","message":"Could not connect to the remote host. The connection was not made because its )"
    R"(host key was rejected."})";

TEST_F(SshSessionTest, ARejectedKeyEndsTheAttemptWithTheHostKeyReason) {
  const auto answer = connect("ssh_reject_host_key");
  EXPECT_EQ(answer.body, kHostKeyRejectedAnswer);
  const auto prompt = core_->events().named("ssh:host-key").at(0);
  const auto id = *payload_field(prompt, "sessionId");
  EXPECT_EQ(statuses_of(id).back(), "failed/host_key");
  // The event names the address, while the command's answer speaks only of the remote host.
  EXPECT_TRUE(payload_field(core_->events().named("ssh:error").at(0), "message")->starts_with("Could not connect to 127.0.0.1: "));
  EXPECT_EQ(core_->call("sessions_list").body, "[]");
  EXPECT_EQ(write(id, "x").body, R"({"code":"NOT_FOUND","message":"Session was not found."})");
}

TEST_F(SshSessionTest, AnUnansweredQuestionIsRejectedAndALateAnswerFindsNothing) {
  auto timings = testing_support::short_test_timings();
  timings.host_key_wait = std::chrono::milliseconds(200);
  // The limits are handed over when the core is built, so a shorter wait needs a new core. That
  // core starts without the private key, which is therefore stored again.
  core_ = std::make_unique<SshTestCore>(timings);
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  // With no answer from the test, the loop in connect ends only when the 200 ms run out and the
  // core settles the question itself.
  const auto answer = connect(nullptr);
  EXPECT_FALSE(answer.ok);
  const auto id = *payload_field(core_->events().named("ssh:host-key").at(0), "sessionId");
  EXPECT_EQ(statuses_of(id).back(), "failed/host_key");
  // The question is gone once its time has run out, so accepting it now cannot make the key
  // trusted.
  EXPECT_EQ(core_->call("ssh_accept_host_key", R"({"sessionId":")" + id + R"("})").body,
            R"({"code":"NOT_FOUND","message":"Host key challenge was not found."})");
}

// The user refused a key that changed since it was trusted: the answer says that this,
// not the network, kept the connection from being made.
TEST_F(SshSessionTest, ARejectedChangedKeySaysTheKeyWasRejected) {
  ASSERT_FALSE(connected_id().empty());
  // The server must keep its address and port here: trust is stored per address, and only a
  // different key at the same one counts as changed.
  ASSERT_TRUE(sshd_->regenerate_host_keys(host_keys({"ed25519"})));
  EXPECT_EQ(connect("ssh_reject_host_key").body, kHostKeyRejectedAnswer);
  EXPECT_EQ(payload_field(core_->events().named("ssh:host-key").back(), "conflict"), "true");
}

TEST_F(SshSessionTest, AChangedKeyIsFlaggedWhateverItsFamily) {
  ASSERT_FALSE(connected_id().empty());
  ASSERT_TRUE(sshd_->regenerate_host_keys(host_keys({"ed25519", "rsa"})));
  ASSERT_FALSE(connected_id().empty());
  auto prompt = core_->events().named("ssh:host-key").at(1);
  EXPECT_EQ(payload_field(prompt, "conflict"), "true");
  // Here alreadyKnown cannot mean this very key, which was just made. It says that a key is on
  // record for the address, and conflict says that the shown one differs.
  EXPECT_EQ(payload_field(prompt, "alreadyKnown"), "true");
  EXPECT_EQ(payload_field(prompt, "fingerprint"), sshd_->host_key_fingerprint("ed25519"));

  // A server that now shows only another family is just as suspect.
  ASSERT_TRUE(sshd_->regenerate_host_keys(host_keys({"rsa"})));
  ASSERT_FALSE(connected_id().empty());
  // The address has an ed25519 key on record and none of the rsa family, yet this is treated as a
  // conflict and not as a first meeting.
  prompt = core_->events().named("ssh:host-key").at(2);
  EXPECT_EQ(payload_field(prompt, "algorithm"), "rsa");
  EXPECT_EQ(payload_field(prompt, "conflict"), "true");

  // Both families are trusted now; the trusted ones are offered first, so no new question.
  ASSERT_TRUE(sshd_->regenerate_host_keys(host_keys({"ecdsa", "rsa"})));
  // The default order puts ECDSA before RSA, so a prompt that shows the rsa fingerprint proves
  // that the trusted family was moved to the front. The fingerprint is read after the keys are
  // made anew.
  const auto rsa_fingerprint = sshd_->host_key_fingerprint("rsa");
  ASSERT_FALSE(connected_id().empty());
  prompt = core_->events().named("ssh:host-key").back();
  EXPECT_EQ(payload_field(prompt, "fingerprint"), rsa_fingerprint);  // rsa was regenerated: asked once more
}

// Each ECDSA curve the trust table accepts is offered too, so a server with only one of them logs in.
TEST_F(SshSessionTest, AServerWithOnlyOneEcdsaCurveLogsIn) {
  // The second round meets a key other than the one accepted in the first, so it asks again, and
  // back() picks that newest prompt. The algorithm reads ecdsa for both curves; keyType tells them
  // apart.
  for (const auto& [type, key_type] : {std::pair{"ecdsa384", "ecdsa-sha2-nistp384"},
                                       std::pair{"ecdsa521", "ecdsa-sha2-nistp521"}}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(sshd_->regenerate_host_keys(host_keys({type})));
    ASSERT_FALSE(connected_id().empty());
    const auto prompt = core_->events().named("ssh:host-key").back();
    EXPECT_EQ(payload_field(prompt, "algorithm"), "ecdsa");
    EXPECT_EQ(payload_field(prompt, "keyType"), key_type);
    EXPECT_EQ(payload_field(prompt, "fingerprint"), sshd_->host_key_fingerprint(type));
  }
}

TEST_F(SshSessionTest, ResizeReachesTheRemoteTerminal) {
  const std::string id = connected_id();
  // Both values are out of range and are clamped, not refused: 10 columns become 20 and 300 rows
  // become 200. stty prints the rows first, hence 200 20 below.
  ASSERT_TRUE(core_->call("ssh_resize", R"({"sessionId":")" + id + R"(","cols":10,"rows":300})").ok);
  ASSERT_TRUE(write(id, "stty size\n").ok);
  EXPECT_TRUE(core_->wait_for_output("ssh:data", id, "200 20"));
  // 70000 does not fit in 16 bits, so it is refused while the arguments are read and never reaches
  // the clamping that 300 rows went through.
  const auto rejected = core_->call("ssh_resize", R"({"sessionId":")" + id + R"(","cols":70000,"rows":24})");
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.body.front(), '"');  // the bridge's own text, not an AppError
}

// An echo often comes back while the session thread is still looking at its buffers before it
// sleeps; none may wait for the thread's idle poll, which here would outlast the test.
TEST_F(SshSessionTest, EveryEchoWakesTheSessionBeforeItsIdlePoll) {
  auto timings = testing_support::short_test_timings();
  // With both timers at ten minutes, neither can wake the session within the five seconds allowed
  // per key. An echo that fails to wake it therefore shows as a failure.
  timings.idle_poll = std::chrono::minutes(10);
  timings.keepalive_interval = std::chrono::minutes(10);
  core_ = std::make_unique<SshTestCore>(timings);
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  const std::string id = connected_id();
  ASSERT_FALSE(id.empty());
  constexpr int kKeys = 1000;
  for (int key = 0; key < kKeys; ++key) {
    // A comment line keeps the shell quiet and below the terminal's line limit.
    const std::string token = "[" + std::to_string(key) + "]";
    // The brackets keep tokens apart: [1] does not occur in [10], where a bare 1 would. A new
    // comment line starts at every 40th key, so a line holds at most 40 tokens of five characters,
    // about 200 in all.
    ASSERT_TRUE(write(id, (key % 40 == 0 ? "\n#" : "") + token).ok);
    ASSERT_TRUE(core_->wait_for_output("ssh:data", id, token, std::chrono::seconds(5))) << "key " << key;
  }
}

// A quiet session lives on its keepalives alone: each must really go out and its answer must
// count, whichever libssh call takes it off the socket. A single unanswered one ends the
// session here, so one lost answer shows.
TEST_F(SshSessionTest, KeepalivesKeepAQuietSessionUntilTheServerStopsAnswering) {
  constexpr auto kInterval = std::chrono::milliseconds(200);
  struct Case {
    const char* why;
    bool server_answers;
  };
  const Case cases[] = {{"the server answers every keepalive", true}, {"the server has stopped", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Declared inside the loop so that each case counts only its own log lines.
    testing_support::LogCapture logs;
    auto timings = testing_support::short_test_timings();
    timings.keepalive_interval = kInterval;
    // With a maximum of 1 there is no second chance: the first keepalive that stays unanswered
    // ends the session.
    timings.keepalive_max = 1;
    core_ = std::make_unique<SshTestCore>(timings);
    ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
    const std::string id = connected_id();
    ASSERT_FALSE(id.empty());
    if (c.server_answers) {
      // Twelve intervals make 2.4 seconds of silence, time for about a dozen keepalives. If one
      // answer were lost in that time, the status would no longer be connected.
      std::this_thread::sleep_for(kInterval * 12);
      EXPECT_EQ(statuses_of(id).back(), "connected/null");
      ASSERT_TRUE(write(id, "echo still-$((40+2))\n").ok);
      EXPECT_TRUE(core_->wait_for_output("ssh:data", id, "still-42"));
      EXPECT_TRUE(logs.matching("ssh keepalive unanswered").empty());
    } else {
      sshd_->pause_connections(true);
      // The result is stored and the server resumed before it is checked, so the later steps do
      // not run against a paused server.
      const bool dropped = wait_status(id, "disconnected/network");
      sshd_->pause_connections(false);
      EXPECT_TRUE(dropped) << testing::PrintToString(statuses_of(id));
      EXPECT_EQ(logs.matching("ssh keepalive unanswered").size(), 1u);
    }
    // Ends the session before the next case replaces the core or the test tears it down.
    core_->ssh().shutdown_all_sessions();
  }
}

TEST_F(SshSessionTest, AShellThatExitsEndsTheSessionAsTheUsersDoing) {
  const std::string id = connected_id();
  ASSERT_TRUE(write(id, "exit\n").ok);
  ASSERT_TRUE(wait_status(id, "disconnected/user"));
  // A shell that exits leaves its session in the list as disconnected. A disconnect by command, in
  // contrast, takes the session out of it.
  EXPECT_NE(core_->call("sessions_list").body.find(R"("status":"disconnected")"), std::string::npos);
  // The session is still listed, but it no longer accepts input. An empty write succeeds all the
  // same, because it has nothing to deliver.
  EXPECT_EQ(write(id, "ls\n").body, R"({"code":"NOT_FOUND","message":"Session was not found."})");
  EXPECT_TRUE(write(id, "").ok);  // nothing to send
  EXPECT_TRUE(core_->events().named("ssh:removed").empty());
  // Removing a session whose shell has ended is a success, not NOT_FOUND.
  EXPECT_EQ(core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})").body, "null");
  EXPECT_EQ(core_->events().named("ssh:removed").size(), 1u);
  EXPECT_EQ(core_->call("sessions_list").body, "[]");
}

TEST_F(SshSessionTest, ExecKeepsItsCapWhileTheShellKeepsEchoing) {
  const std::string id = connected_id();
  // Shared with the sink, so the vector lives as long as the sink does, even if a call came after
  // this function had its result.
  auto sink_calls = std::make_shared<std::vector<std::string>>();
  auto sink = std::make_shared<ExecOutputSink>(
      [sink_calls](std::string_view stream, std::string_view chunk) { sink_calls->push_back(std::string(stream) + ":" + std::string(chunk)); });
  // The cap of 4 applies to each stream by itself: stdout loses two of its six bytes, while the
  // three bytes of stderr are kept although both together exceed 4. One cut stream is enough to
  // set truncated.
  auto result = core_->ssh().exec_on_host_session("host1", "printf abcdef; printf err >&2; exit 3", 5000, 4, sink);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_bytes, "abcd");
  EXPECT_EQ(result->stderr_bytes, "err");
  EXPECT_EQ(result->exit_status, 3u);
  EXPECT_TRUE(result->truncated);
  EXPECT_EQ(sink_calls->front(), "stdout:abcd");

  // A slow command does not freeze the terminal.
  auto slow = std::async(std::launch::async, [&] {
    return core_->ssh().exec_on_host_session("host1", "sleep 1; echo slow-done", 5000, 1000, nullptr);
  });
  ASSERT_TRUE(write(id, "echo live-$((1+1))\n").ok);
  // The command sleeps for a full second, so output within 900 ms must have come while it was
  // running. The next line confirms that it had not finished by then.
  EXPECT_TRUE(core_->wait_for_output("ssh:data", id, "live-2", std::chrono::milliseconds(900)));
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  const auto slow_result = slow.get();
  ASSERT_TRUE(slow_result);
  EXPECT_EQ(slow_result->stdout_bytes, "slow-done\n");
  EXPECT_EQ(slow_result->exit_status, 0u);
}

TEST_F(SshSessionTest, AnExitStatusAfterTheEndOfOutputStillArrives) {
  ASSERT_FALSE(connected_id().empty());
  // The command closes both output streams, then exits 0.3 seconds later. The end of output thus
  // arrives well before the status, and ending the exec there would lose the 4.
  const auto result = core_->ssh().exec_on_host_session("host1", "exec >&- 2>&-; sleep 0.3; exit 4", 5000, 100, nullptr);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_status, 4u);
}

TEST_F(SshSessionTest, ExecTimesOutAndOtherHostsHaveNoSession) {
  testing_support::LogCapture capture;
  ASSERT_FALSE(connected_id().empty());
  // A limit of 0 is a real limit and does not mean waiting without end: the command runs out of
  // time long before its five seconds are over.
  const auto timed_out = core_->ssh().exec_on_host_session("host1", "sleep 5", 0, 100, nullptr);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "Remote probe timed out.");
  EXPECT_EQ(capture.matching("oneshot exec timed out").size(), 1u);
  // Sessions are looked up by host id. An exec for a host without one is refused with an error; it
  // does not open a connection of its own.
  const auto elsewhere = core_->ssh().exec_on_host_session("host2", "true", 1000, 100, nullptr);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().message, "Active SSH session for host was not found.");
}

TEST_F(SshSessionTest, AQueuedExecGetsItsWholeTimeOnceItBegins) {
  const std::string id = connected_id();
  auto handle = core_->ssh().find_session(id);
  ASSERT_TRUE(handle);
  // Queued together: the second waits ~600 ms for the first, longer than its own 400 ms
  // limit, which counts only from its own start.
  auto first = handle->queue_session_exec("sleep 0.6; echo first", 5000, 100, nullptr);
  // Both futures are held before the first get, so the second command is already waiting while the
  // first one sleeps.
  auto second = handle->queue_session_exec("echo second", 400, 100, nullptr);
  const auto first_result = first.get();
  const auto second_result = second.get();
  ASSERT_TRUE(first_result) << first_result.error().message;
  ASSERT_TRUE(second_result) << second_result.error().message;
  EXPECT_EQ(first_result->stdout_bytes, "first\n");
  EXPECT_EQ(second_result->stdout_bytes, "second\n");
}

TEST_F(SshSessionTest, SftpUploadCopiesTheTreeWithoutExcludedEntriesOrLinks) {
  const std::string id = connected_id();
  const fs::path local = sshd_->dir() / "upload-src";
  const fs::path remote = sshd_->dir() / "upload-dst";
  fs::create_directories(local / "web");
  fs::create_directories(local / "secrets");
  fs::create_directories(local / "empty");
  std::ofstream(local / "a.txt") << "alpha";
  std::ofstream(local / "web" / "index.html") << "<html>";
  std::ofstream(local / "secrets" / "key") << "hidden";
  std::ofstream(local / "web" / ".env") << "X=1";
  std::ofstream(local / "back\\slash") << "b";
  // One link points outside the folder and the other to a file inside it. Neither is followed or
  // copied, so alias.txt must be missing although its target is uploaded.
  fs::create_symlink("/etc", local / "outside");
  fs::create_symlink(local / "a.txt", local / "alias.txt");
  fs::create_directories(remote);
  // The old text is longer than alpha, so an upload that wrote over it without cutting the file
  // first would leave its tail behind.
  std::ofstream(remote / "a.txt") << "an older and longer text";
  std::ofstream(remote / "stays.txt") << "kept";
  // The login user may be the test account: let it write there.
  fs::permissions(remote, fs::perms::all);
  fs::permissions(remote / "a.txt", fs::perms::all);

  auto handle = core_->ssh().find_session(id);
  ASSERT_TRUE(handle);
  // The target ends in a slash here, and the paths below it must come out the same as without one.
  auto reply = handle->queue_sftp_upload({local, remote.string() + "/", {"secrets/**", ".env"}});
  const auto summary = reply.get();
  ASSERT_TRUE(summary) << summary.error().message;
  // The three files are a.txt with 5 bytes, web/index.html with 6 and the one with the backslash
  // with 1. Folders, links and excluded files are not counted.
  EXPECT_EQ(summary->files, 3u);
  EXPECT_EQ(summary->bytes, 5u + 6u + 1u);
  const auto content = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(content(remote / "a.txt"), "alpha");
  EXPECT_EQ(content(remote / "web" / "index.html"), "<html>");
  EXPECT_EQ(content(remote / "back\\slash"), "b");  // an ordinary character on Linux
  EXPECT_EQ(content(remote / "stays.txt"), "kept");
  EXPECT_TRUE(fs::is_directory(remote / "empty"));
  EXPECT_FALSE(fs::exists(remote / "secrets"));
  EXPECT_FALSE(fs::exists(remote / "web" / ".env"));
  // A plain exists follows links and would miss one that leads nowhere. symlink_status looks at
  // the entry itself, so a copied link of any kind is seen.
  EXPECT_FALSE(fs::exists(fs::symlink_status(remote / "outside")));
  EXPECT_FALSE(fs::exists(remote / "alias.txt"));

  // Uses the session again after a finished upload. A missing source is reported as an error in
  // the reply, before the number of files would matter.
  auto missing = handle->queue_sftp_upload({local / "nope", remote.string(), {}}).get();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Local source directory does not exist: " + (local / "nope").string());
}

TEST_F(SshSessionTest, AnUploadOfManySmallFilesIsCompleteAndInOrder) {
  const std::string id = connected_id();
  const fs::path local = sshd_->dir() / "many-src";
  const fs::path remote = sshd_->dir() / "many-dst";
  for (int i = 0; i < 100; ++i) {
    fs::create_directories(local / ("d" + std::to_string(i % 7)));
    // File i goes to folder i % 7 and holds one letter chosen by i % 26, so folder, name and
    // content can all be worked out again from the number.
    std::ofstream(local / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i))) << static_cast<char>('a' + i % 26);
  }
  fs::create_directories(remote);
  fs::permissions(remote, fs::perms::all);
  auto handle = core_->ssh().find_session(id);
  ASSERT_TRUE(handle);
  const auto summary = handle->queue_sftp_upload({local, remote.string(), {}}).get();
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->files, 100u);
  EXPECT_EQ(summary->bytes, 100u);
  std::ifstream last(remote / "d1" / "f99");
  // For 99 the folder is 99 % 7 = 1 and the letter is 99 % 26 = 21 places after a, which is v.
  EXPECT_EQ(last.get(), 'a' + 99 % 26);
}

// Every blocking limit of the session is far beyond the test's waits, so a disconnect that
// waited for the stalled server could not end in time by any limit of its own.
TEST_F(SshSessionTest, AStalledServerDuringAnUploadStillLetsTheUserDisconnect) {
  auto timings = testing_support::short_test_timings();
  timings.login_step_limit = std::chrono::minutes(10);
  timings.keepalive_interval = std::chrono::minutes(10);
  core_ = std::make_unique<SshTestCore>(timings);
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  constexpr auto kWait = std::chrono::seconds(60);
  const std::string id = connected_id();
  const fs::path local = sshd_->dir() / "big-src";
  fs::create_directories(local);
  // 64 MiB is large enough that the upload is still under way when its first bytes are seen and
  // the server is paused.
  std::ofstream(local / "big.bin") << std::string(64 * 1024 * 1024, 'z');
  const fs::path remote = sshd_->dir() / "big-dst";
  fs::create_directories(remote);
  fs::permissions(remote, fs::perms::all);
  auto handle = core_->ssh().find_session(id);
  ASSERT_TRUE(handle);
  auto upload = handle->queue_sftp_upload({local, remote.string(), {}});
  // Wait until bytes arrive, then let the server stop answering.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  std::error_code error;
  // While the file does not exist, file_size sets error and returns a huge number, not 0. Both
  // conditions are needed: one covers the missing file, the other the file that is created but
  // still empty. The size is read first, so error belongs to this look.
  while (fs::file_size(remote / "big.bin", error) == 0 || error) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the upload never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sshd_->pause_connections(true);
  EXPECT_EQ(core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})").body, "null");
  // From the pause to the resume there are no ASSERT lines: one that failed would leave the test
  // with the server still paused. Both results are stored and checked afterwards.
  const bool ended = core_->wait_for("ssh:status", [&](const Event& e) {
    return payload_field(e, "sessionId") == id && payload_field(e, "status") == "disconnected";
  }, kWait).has_value();
  // The upload cannot finish, but whoever queued it still holds a future. Ending the session must
  // settle that future instead of leaving its holder waiting.
  const bool answered = upload.wait_for(kWait) == std::future_status::ready;
  sshd_->pause_connections(false);
  EXPECT_TRUE(ended) << "the disconnect waited for the stalled server";
  EXPECT_TRUE(answered) << "the upload was never answered";
}

TEST_F(SshSessionTest, ShutdownDisconnectsEverySessionAndAnnouncesEachRemoval) {
  testing_support::LogCapture capture;
  std::vector<std::string> ids;
  // Only the first connection needs the key accepted; the other two find it stored. The three
  // sessions share one host and differ in their ids.
  for (int i = 0; i < 3; ++i) ids.push_back(connected_id());
  core_->ssh().shutdown_all_sessions();
  EXPECT_EQ(core_->events().named("ssh:removed").size(), 3u);
  EXPECT_TRUE(core_->ssh().list_sessions().empty());
  // The missing log line shows that the sessions ended by themselves and that the shutdown did not
  // give up on them at its deadline.
  EXPECT_TRUE(capture.matching("shutdown deadline reached").empty());
  for (const auto& id : ids) EXPECT_TRUE(wait_status(id, "disconnected/user"));
}

// The exit must not leave a session thread running that a disconnect just before it started.
TEST_F(SshSessionTest, ShutdownWaitsForASessionStillClosingAfterItsDisconnect) {
  const std::string id = connected_id();
  // The paused server answers nothing, so the session is likely still closing when the disconnect
  // has returned and the shutdown begins.
  sshd_->pause_connections(true);
  EXPECT_EQ(core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})").body, "null");
  core_->ssh().shutdown_all_sessions();
  // Read once, straight after the shutdown. Waiting for the status here would hide a shutdown that
  // returned while the session thread was still running.
  const auto seen = statuses_of(id);
  sshd_->pause_connections(false);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "disconnected/user"), seen.end()) << testing::PrintToString(seen);
}

TEST_F(SshSessionTest, AFloodingShellStillTakesCtrlCAndDisconnect) {
  const std::string id = connected_id();
  ASSERT_TRUE(write(id, "yes flood\n").ok);
  // The echo of the typed line holds flood once. Three in a row, parted by the terminal's line
  // ends, can come only from the running command.
  ASSERT_TRUE(core_->wait_for_output("ssh:data", id, "flood\r\nflood\r\nflood"));
  // Ctrl-C travels as an ordinary byte in the input, and the remote terminal turns it into an
  // interrupt. It must get through although output keeps pouring in.
  ASSERT_TRUE(write(id, "\x03").ok);
  ASSERT_TRUE(write(id, "echo after-$((1+1))\n").ok);
  EXPECT_TRUE(core_->wait_for_output("ssh:data", id, "after-2"));
  // The flood is started again and left running, so that the disconnect too is tried on a busy
  // session.
  ASSERT_TRUE(write(id, "yes flood\n").ok);
  EXPECT_EQ(core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})").body, "null");
  EXPECT_TRUE(wait_status(id, "disconnected/user"));
}

// Each ending the program asks for says goodbye, so the server logs a disconnect, not a
// connection that merely closed. The exit comes last: no session connects after it.
TEST_F(SshSessionTest, TheServerReceivesTheGoodbyeOfEachEndingWeAskFor) {
  testing_support::SshdOptions options;
  options.host_key_types = {"ed25519"};
  options.log_connections = true;
  sshd_ = std::make_unique<TestSshd>(options);
  KORVELT_REQUIRE_PEER(sshd_->running(), "the test sshd: " << sshd_->failure());
  // The new server comes with its own client key, so the one stored in SetUp no longer fits and is
  // replaced under the same name.
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  struct Case {
    const char* why;
    std::function<void(const std::string& id)> end;
  };
  const Case cases[] = {
      {"the user's disconnect",
       [&](const std::string& id) { core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})"); }},
      {"the exit", [&](const std::string&) { core_->ssh().shutdown_all_sessions(); }},
  };
  std::size_t goodbyes = 0;
  for (const auto& c : cases) {
    const std::string id = connected_id();
    ASSERT_FALSE(id.empty()) << c.why;
    ASSERT_TRUE(write(id, "echo live-$((1+1))\n").ok) << c.why;
    // Output from the shell proves that the session is fully up before it is ended, so the goodbye
    // comes from a working connection.
    ASSERT_TRUE(core_->wait_for_output("ssh:data", id, "live-2")) << c.why;
    c.end(id);
    ASSERT_TRUE(wait_status(id, "disconnected/user")) << c.why;
    ++goodbyes;
    // The server's log is not emptied between the cases, so the expected number grows with them:
    // one line after the first, two after the second.
    EXPECT_EQ(sshd_->await_log_lines("Received disconnect", goodbyes, std::chrono::seconds(20)).size(), goodbyes)
        << c.why << ": the server saw no goodbye";
  }
}

TEST_F(SshSessionTest, ShutdownAlsoRemovesASessionThatEndedEarlier) {
  testing_support::LogCapture capture;
  const std::string ended = connected_id();
  const std::string live = connected_id();
  ASSERT_TRUE(write(ended, "exit\n").ok);
  ASSERT_TRUE(wait_status(ended, "disconnected/user")) << testing::PrintToString(statuses_of(ended));
  core_->ssh().shutdown_all_sessions();
  // The session that has ended cannot take a disconnect any more, which gives one log line. It is
  // removed and announced all the same, so two removals follow.
  EXPECT_EQ(capture.matching("failed to dispatch disconnect").size(), 1u);
  EXPECT_EQ(core_->events().named("ssh:removed").size(), 2u);
  EXPECT_TRUE(wait_status(live, "disconnected/user"));
}

// Every way a session ends closes its connection: the server keeps no process of it and
// no socket of ours stays open, however many sessions came and went.
TEST_F(SshSessionTest, EveryEndingOfASessionClosesItsConnection) {
  struct Case {
    const char* why;
    // The plain disconnect is repeated 20 times so that a connection left open now and then has a
    // chance to show.
    int cycles;
    std::function<void(const std::string& id)> end;
  };
  const auto disconnect = [&](const std::string& id) {
    EXPECT_EQ(core_->call("ssh_disconnect", R"({"sessionId":")" + id + R"("})").body, "null");
    EXPECT_TRUE(wait_status(id, "disconnected/user"));
  };
  const Case cases[] = {
      {"the user disconnects, again and again", 20, disconnect},
      {"the shell exits", 2, [&](const std::string& id) {
         ASSERT_TRUE(write(id, "exit\n").ok);
         EXPECT_TRUE(wait_status(id, "disconnected/user"));
       }},
      {"the server drops the connection", 2, [&](const std::string& id) {
         // The server ends the connection here, so the reason is network. The shell's own exit,
         // just above, counts as user.
         sshd_->end_connections();
         EXPECT_TRUE(wait_status(id, "disconnected/network"));
       }},
      {"the program exits", 2, [&](const std::string& id) {
         core_->ssh().shutdown_all_sessions();
         EXPECT_TRUE(wait_status(id, "disconnected/user"));
         // A core that has been shut down makes no new sessions, so the next cycle needs a fresh
         // one. It has neither the private key nor the trusted host key, and the next connect is
         // asked again.
         core_ = std::make_unique<SshTestCore>();
         ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (int cycle = 0; cycle < c.cycles; ++cycle) {
      const std::string id = connected_id();
      ASSERT_FALSE(id.empty());
      c.end(id);
    }
    // Checked once after the cycles of a case, so whatever any of them left open is still there to
    // be counted.
    expect_no_connection_remains();
  }
}

// So does an attempt that ends before it became a session: a refused login.
TEST_F(SshSessionTest, ARefusedLoginClosesItsConnection) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The host key is accepted before the password is tried, so each attempt has an open
    // connection that the refusal must close.
    const auto refused = connect("ssh_accept_host_key", connect_args(*sshd_, R"("authMethod":"password","password":"wrong")"));
    EXPECT_EQ(refused.body, R"({"code":"CONFLICT","message":"Authentication failed."})");
  }
  expect_no_connection_remains();
}

// Waits until `count` host-key questions have been asked; their session ids.
std::vector<std::string> wait_for_questions(SshTestCore& core, std::size_t count) {
  // When the time runs out the function returns the ids it has, possibly fewer than `count`.
  // Callers compare the size before they use them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (core.events().named("ssh:host-key").size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::string> ids;
  for (const auto& prompt : core.events().named("ssh:host-key")) ids.push_back(*payload_field(prompt, "sessionId"));
  return ids;
}

TEST_F(SshSessionTest, OpenHostKeyQuestionsLeaveTheCommandWorkersFree) {
  std::vector<std::future<testing_support::Answer>> connects;
  for (int i = 0; i < 8; ++i) {
    // A thread per connect belongs to the test itself, so what is tried below is how the core
    // shares out its own workers.
    connects.push_back(std::async(std::launch::async, [this] { return core_->call("ssh_connect", connect_args(*sshd_)); }));
  }
  const auto asked = wait_for_questions(*core_, 8);
  ASSERT_EQ(asked.size(), 8u);
  EXPECT_TRUE(core_->call("hosts_list").ok);
  for (auto& connect : connects) {
    // If a connect had already ended, its worker could have served the list. That all eight are
    // still open shows that the list did not depend on one of them.
    EXPECT_EQ(connect.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the list waited for a question to end";
  }
  // Answers them all, so that the futures below can finish and no thread of the test stays
  // blocked.
  for (const auto& id : asked) core_->call("ssh_reject_host_key", R"({"sessionId":")" + id + R"("})");
  for (auto& connect : connects) EXPECT_FALSE(connect.get().ok);
}

TEST_F(SshSessionTest, ExitAnswersAnOpenQuestionAndAsksNoNewOne) {
  auto timings = testing_support::short_test_timings();
  // Much longer than the 20 seconds allowed below, so the question cannot end in time by its own
  // limit; the shutdown has to end it.
  timings.host_key_wait = std::chrono::seconds(120);
  core_ = std::make_unique<SshTestCore>(timings);
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  auto pending = std::async(std::launch::async, [this] { return core_->call("ssh_connect", connect_args(*sshd_)); });
  ASSERT_EQ(wait_for_questions(*core_, 1).size(), 1u);
  core_->ssh().shutdown_all_sessions();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the exit waited for the user";
  // The text does not say that the host key was rejected, since that was not the user's choice.
  // This sets it apart from the answer to a refusal.
  EXPECT_EQ(pending.get().body, R"({"code":"CONFLICT","message":"Could not connect to the remote host."})");
  // A connect begun during the exit is refused without a question.
  EXPECT_FALSE(core_->call("ssh_connect", connect_args(*sshd_)).ok);
  EXPECT_EQ(core_->events().named("ssh:host-key").size(), 1u);
  EXPECT_TRUE(core_->ssh().list_sessions().empty());
}

TEST_F(SshSessionTest, AConnectThatFinishesDuringTheExitIsNotKept) {
  // This connection serves to get the host key stored; it is closed again before the part that
  // matters.
  const std::string trusted = connected_id();
  ASSERT_TRUE(core_->call("ssh_disconnect", R"({"sessionId":")" + trusted + R"("})").ok);
  // The key is known now: the connect runs through without a question while the exit begins.
  auto pending = std::async(std::launch::async, [this] { return core_->call("ssh_connect", connect_args(*sshd_)); });
  core_->ssh().shutdown_all_sessions();
  // The connect is answered with the closing as its reason, not with a network or login failure,
  // and no session is left behind in the list.
  EXPECT_EQ(pending.get().body,
            R"({"code":"CONFLICT","message":"Korvelt Terminal is closing; the session was not kept."})");
  EXPECT_TRUE(core_->ssh().list_sessions().empty());
}

TEST_F(SshSessionTest, AKeyAcceptedAfterTheServersLoginGraceIsANetworkFailure) {
  testing_support::SshdOptions options;
  // The server allows one second for the login, and the pause of 1.6 seconds below goes past it.
  // The question is therefore accepted on a connection that the server has given up.
  options.login_grace_seconds = 1;
  sshd_ = std::make_unique<TestSshd>(options);
  ASSERT_TRUE(sshd_->running()) << sshd_->failure();
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  auto pending = std::async(std::launch::async, [this] { return core_->call("ssh_connect", connect_args(*sshd_)); });
  const auto asked = wait_for_questions(*core_, 1);
  ASSERT_EQ(asked.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // the user reads the fingerprint
  core_->call("ssh_accept_host_key", R"({"sessionId":")" + asked[0] + R"("})");
  // The key was accepted, so the failure is put down to the network and not to the host key.
  EXPECT_EQ(pending.get().body, R"({"code":"CONFLICT","message":"Could not connect to the remote host."})");
  EXPECT_EQ(statuses_of(asked[0]).back(), "failed/network");
}

TEST_F(SshSessionTest, CredentialFailuresComeBeforeAnyConnection) {
  struct Case {
    std::string extra;
    const char* want;
  };
  // The cases are a method that is refused outright, a key login that names no key, and one that
  // names a key the secret store does not have.
  const Case cases[] = {
      {R"("authMethod":"agent")",
       R"({"code":"VALIDATION","message":"SSH agent authentication is not enabled in Phase 4."})"},
      {R"("authMethod":"key")", R"({"code":"VALIDATION","message":"Select a saved private key to connect."})"},
      {R"("authMethod":"key","privateKey":"missing")",
       R"({"code":"KEYCHAIN","message":"The selected key could not be loaded from the keychain. Open Manage keys and import the same private key file again to restore it."})"},
  };
  for (const auto& c : cases) EXPECT_EQ(core_->call("ssh_connect", connect_args(*sshd_, c.extra)).body, c.want);
  // Not even a connecting status was sent, so the request was turned down before a session was
  // announced.
  EXPECT_TRUE(core_->events().events().empty());
}

TEST_F(SshSessionTest, AKeyTextThatDoesNotDecodeEndsAfterAuthenticating) {
  // The secret exists, so the early check that stops a missing key lets it pass. Its text is
  // decoded only for the login, after the connection is made and the host key accepted.
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:broken"), "not a key"));
  const auto answer = connect("ssh_accept_host_key", connect_args(*sshd_, R"("authMethod":"key","privateKey":"broken")"));
  EXPECT_NE(answer.body.find("Could not load key for signing: "), std::string::npos) << answer.body;
  const auto id = *payload_field(core_->events().named("ssh:status").at(0), "sessionId");
  // This failure is told through the command's answer alone: the last status stays authenticating,
  // and no error event follows.
  EXPECT_EQ(statuses_of(id).back(), "authenticating/null");
  EXPECT_TRUE(core_->events().named("ssh:error").empty());
}

TEST_F(SshSessionTest, PasswordLogin) {
  const auto account = TestSshd::password_account();
  KORVELT_REQUIRE_PEER(account.has_value(), "the password-login account of scripts/setup.sh --test is missing");
  // The argument is either empty or starts with its own comma, so that a request without a
  // password is still valid JSON.
  const auto args = [&](const std::string& password_json) {
    return R"({"request":{"hostId":"h","hostLabel":"T","address":"127.0.0.1","port":)" + std::to_string(sshd_->port()) +
           R"(,"username":")" + account->user + R"(","authMethod":"password")" + password_json +
           R"(,"cols":80,"rows":24}})";
  };
  // This call also settles the host key. The two calls below pass nullptr, and a question from
  // them would stay open until it was rejected instead of leading to a login.
  EXPECT_EQ(connect("ssh_accept_host_key", args("")).body,
            R"({"code":"VALIDATION","message":"A password is required to connect."})");
  EXPECT_EQ(connect(nullptr, args(R"(,"password":"wrong")")).body,
            R"({"code":"CONFLICT","message":"Authentication failed."})");
  const auto id = *payload_field(core_->events().named("ssh:status").back(), "sessionId");
  EXPECT_EQ(statuses_of(id).back(), "failed/authentication");
  // The account's password may hold quotes or backslashes, so the JSON library writes it, quotes
  // included.
  const auto ok = connect(nullptr, args(R"(,"password":)" + nlohmann::json(account->password).dump()));
  EXPECT_TRUE(ok.ok) << ok.body;
}

// A server that takes passwords only through its prompts (PAM) gets the stored password
// as the answer to its one hidden prompt.
TEST_F(SshSessionTest, PasswordLoginThroughTheServersPrompts) {
  const auto account = TestSshd::password_account();
  KORVELT_REQUIRE_PEER(account.has_value(), "the password-login account of scripts/setup.sh --test is missing");
  testing_support::SshdOptions options;
  options.password_through_prompts = true;
  sshd_ = std::make_unique<TestSshd>(options);
  KORVELT_REQUIRE_PEER(sshd_->running(), "the test sshd: " << sshd_->failure());
  const auto args = [&](const std::string& password) {
    return R"({"request":{"hostId":"h","hostLabel":"T","address":"127.0.0.1","port":)" + std::to_string(sshd_->port()) +
           R"(,"username":")" + account->user + R"(","authMethod":"password","password":)" +
           nlohmann::json(password).dump() + R"(,"cols":80,"rows":24}})";
  };
  // The new server has a host key that this core has not seen, so the first login must accept it.
  // The wrong password below then gets by without a question.
  const auto ok = connect("ssh_accept_host_key", args(account->password));
  ASSERT_TRUE(ok.ok) << ok.body;
  const auto id = nlohmann::json::parse(ok.body)["id"].get<std::string>();
  ASSERT_TRUE(write(id, "echo prompted-$((40+2))\n").ok);
  EXPECT_TRUE(core_->wait_for_output("ssh:data", id, "prompted-42"));
  EXPECT_EQ(connect(nullptr, args("wrong")).body, R"({"code":"CONFLICT","message":"Authentication failed."})");
  EXPECT_EQ(statuses_of(*payload_field(core_->events().named("ssh:status").back(), "sessionId")).back(),
            "failed/authentication");
}

// A server that stops answering while it checks the key: the user reads that it did not
// answer within the limit, not that the key was refused.
TEST_F(SshSessionTest, AServerStalledDuringKeyLoginSaysItDidNotAnswerInTime) {
  testing_support::SshdOptions options;
  // sshd runs this command to look up the allowed keys while it checks a login. Its 25 seconds
  // hold back the reply far beyond the limit of 2 seconds set below.
  options.authorized_keys_command = "/bin/sleep 25";
  sshd_ = std::make_unique<TestSshd>(options);
  ASSERT_TRUE(sshd_->running()) << sshd_->failure();
  auto timings = testing_support::short_test_timings();
  timings.login_step_limit = std::chrono::seconds(2);
  core_ = std::make_unique<SshTestCore>(timings);
  ASSERT_TRUE(core_->secrets().set(secret_ref("key:key1"), sshd_->client_private_key()));
  EXPECT_EQ(connect().body,
            R"({"code":"CONFLICT","message":"Key authentication failed: the server did not answer within 2 seconds."})");
  const auto id = *payload_field(core_->events().named("ssh:status").back(), "sessionId");
  // The server fell silent in the middle of the login, so the reason is authentication although
  // the cause was a missing answer.
  EXPECT_EQ(statuses_of(id).back(), "failed/authentication");
}

// libssh refuses a round of more than 256 prompts and would wait out the step limit; the
// user reads at once that the server asks for a login this program does not answer.
TEST(SshInteractiveLoginTest, AServerAskingMorePromptsThanLibsshTakesGetsTheInteractiveSentence) {
  // 300 prompts in one round are above libssh's limit of 256, so the library refuses the round
  // before the program could choose an answer.
  testing_support::ScriptedSshServer server(300);
  auto timings = testing_support::short_test_timings();
  timings.login_step_limit = std::chrono::minutes(5);  // only the refusal can end the login in time
  SshTestCore core(timings);
  const auto args = R"({"request":{"hostId":"h","hostLabel":"T","address":"127.0.0.1","port":)" +
                    std::to_string(server.port()) +
                    R"(,"username":"u","authMethod":"password","password":"secret","cols":80,"rows":24}})";
  auto pending = core.start_call("ssh_connect", args);
  const auto prompt = core.wait_for("ssh:host-key", [](const Event&) { return true; });
  ASSERT_TRUE(prompt);
  core.call("ssh_accept_host_key", R"({"sessionId":")" + *payload_field(*prompt, "sessionId") + R"("})");
  // The 60 seconds allowed here are well under the step limit of five minutes, so a login that
  // waited for that limit would be caught.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the login waited for the server after libssh refused its prompts";
  EXPECT_EQ(pending.get().body,
            R"({"code":"CONFLICT","message":"The server asks for an interactive login that Korvelt Terminal does )"
            R"(not answer."})");
  // One round means that the login was given up after the refusal and not begun again with the
  // same outcome.
  EXPECT_EQ(server.rounds_sent(), 1);
}

TEST(PromptAnswerTest, ThePasswordAnswersOneHiddenPromptOnce) {
  struct Case {
    const char* why;
    int prompts;
    bool any_echoes;
    bool password_given;
    PromptAnswer answer;
  };
  // The password is sent for exactly one prompt, and only if that prompt is hidden and the
  // password has not been sent before. No prompts need no answer, whatever came earlier.
  // Everything else is unanswerable, so the password is not sent to a question that may ask for
  // something different.
  const Case cases[] = {
      {"a round without prompts", 0, false, false, PromptAnswer::kNothing},
      {"a round without prompts after the password", 0, false, true, PromptAnswer::kNothing},
      {"one hidden prompt", 1, false, false, PromptAnswer::kPassword},
      {"a second hidden prompt after the password (a one-time code)", 1, false, true, PromptAnswer::kUnanswerable},
      {"one prompt that echoes (a user name, a question)", 1, true, false, PromptAnswer::kUnanswerable},
      {"two hidden prompts at once", 2, false, false, PromptAnswer::kUnanswerable},
      {"the prompts could not be read", -1, false, false, PromptAnswer::kUnanswerable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_for_prompts(c.prompts, c.any_echoes, c.password_given), c.answer) << c.why;
  }
}

// An answer given while the question is being announced must find it already pending.
class AnsweringSink final : public SessionEventSink {
 public:
  // Borrowed, not owned, and set before the first question, because emit_host_key_prompt uses it
  // without a check.
  HostKeyTrust* trust = nullptr;
  void emit_ssh_data(const std::string&, std::string_view) override {}
  void emit_ssh_status(const std::string&, SessionState, std::optional<DisconnectReason>) override {}
  void emit_ssh_error(const std::string&, const std::string&) override {}
  void emit_ssh_removed(const std::string&, DisconnectReason) override {}
  // Accepts from inside the event, on the thread that is announcing it. If the question were
  // registered only afterwards, accept would find nothing and `answered` would stay false. It
  // would also hang if the announcer held a lock that accept needs.
  void emit_host_key_prompt(const HostKeyPrompt& prompt) override { answered = trust->accept_host_key(prompt.session_id).has_value(); }
  bool answered = false;
};

TEST(HostKeyTrustTest, AnAnswerDuringTheEventIsNeverTooEarly) {
  SshTestCore core;
  HostKeyTrust trust(core.state().pool, std::chrono::seconds(5));
  AnsweringSink sink;
  sink.trust = &trust;
  const HostKeyPrompt prompt{"s1", "srv1:22", 22, "ed25519", "ssh-ed25519", "SHA256:abc", false, false};
  // No other thread answers here. Were the early answer lost, the question would run out after its
  // five seconds and the decision would not be kAccept.
  EXPECT_EQ(trust.verify_host_key(prompt, sink), HostKeyDecision::kAccept);
  EXPECT_TRUE(sink.answered);
  // Recorded: the same key for the same address now passes without a question.
  sink.answered = false;
  // The flag was cleared just before, so it shows whether the sink was asked again; this time the
  // acceptance comes from the stored key.
  EXPECT_EQ(trust.verify_host_key(prompt, sink), HostKeyDecision::kAccept);
  EXPECT_FALSE(sink.answered);
  // Address texts compare exactly.
  EXPECT_TRUE(trust.stored_keys("Srv1:22").empty());
}

// The network layer would stop at a NUL while trust is keyed on the whole text, so such
// a target is refused before any connection is tried.
TEST(SshConnectFailureTest, ControlCharactersInTheTargetAreRefusedFirst) {
  SshTestCore core(testing_support::short_test_timings());
  struct Case {
    const char* why;
    std::string address;
    std::string username;
    const char* message;
  };
  const Case cases[] = {
      {"NUL in the address", R"(127.0.0.1\u0000.evil)", "u", "Host address must not contain control characters."},
      {"escape in the address", R"(127.0.0.1\u001b)", "u", "Host address must not contain control characters."},
      {"NUL in the username", "127.0.0.1", R"(root\u0000x)", "Username must not contain control characters."},
      {"line feed in the username", "127.0.0.1", R"(ro\not)", "Username must not contain control characters."},
  };
  for (const auto& c : cases) {
    const std::string args = R"({"request":{"hostId":"h","hostLabel":"T","address":")" + c.address +
                             R"(","port":1,"username":")" + c.username +
                             R"(","authMethod":"password","password":"p","cols":80,"rows":24}})";
    EXPECT_EQ(core.call("ssh_connect", args).body,
              std::string(R"({"code":"VALIDATION","message":")") + c.message + "\"}")
        << c.why;
  }
  // Checked after all the cases: none of them sent a status or asked about a host key.
  EXPECT_TRUE(core.events().events().empty());
}

TEST(SshConnectFailureTest, NothingListeningAndASilentServer) {
  testing_support::LogCapture capture;
  auto timings = testing_support::short_test_timings();
  timings.connect_limit = std::chrono::milliseconds(300);
  SshTestCore core(timings);
  // The text is no usable key and need not be, since both attempts end before the login. The entry
  // must exist, though, or the request would be refused before connecting.
  ASSERT_TRUE(core.secrets().set(secret_ref("key:key1"), "unused"));

  // A listener that accepts but never speaks.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one at bind, and getsockname then writes the
  // chosen number back into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(silent, 4);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const auto silent_port = ntohs(address.sin_port);
  const auto request = [](std::uint16_t port) {
    return R"({"request":{"hostId":"h","hostLabel":"T","address":"127.0.0.1","port":)" + std::to_string(port) +
           R"(,"username":"u","authMethod":"key","privateKey":"key1","cols":80,"rows":24}})";
  };
  // The system completes the TCP connection from the listen queue although the test does not call
  // accept. The connect thus succeeds, and what runs out after 300 ms is the wait for the server's
  // first words.
  EXPECT_EQ(core.call("ssh_connect", request(silent_port)).body,
            R"({"code":"CONFLICT","message":"The remote host did not respond in time."})");
  EXPECT_EQ(payload_field(core.events().named("ssh:error").at(0), "message"), "Connection to 127.0.0.1 timed out.");
  ::close(silent);

  // The socket is closed now, so the same port refuses the connection at once. This gives a
  // different answer from the one for a server that stays silent.
  EXPECT_EQ(core.call("ssh_connect", request(silent_port)).body,
            R"({"code":"CONFLICT","message":"Could not connect to the remote host."})");
  EXPECT_EQ(payload_field(core.events().named("ssh:error").at(1), "message"),
            "Could not connect to 127.0.0.1: Connection refused");
  EXPECT_EQ(payload_field(core.events().named("ssh:status").back(), "reason"), "network");
  // One line for each of the two failures: neither goes unlogged or is logged twice.
  EXPECT_EQ(capture.matching("session error").size(), 2u);
}

}  // namespace
}  // namespace korvelt
