/*
 * Checks how commands are dispatched and how events leave the core, along with the wiping of
 * secrets in JSON and the registry of shared services. Some tests call the app's own commands
 * through CoreHarness; others build a bare App and Dispatcher and add small handlers to them.
 * Where threads matter, handlers are held on futures so that the test decides which workers are
 * busy. The event tests watch the wake callback and drain the queue by hand, which shows when a
 * consumer would be called and what it would get.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "base/secret_text.h"
#include "records/json/json_writer.h"
#include "tests/support/core_harness.h"
#include "tests/support/log_capture.h"

namespace korvelt {
namespace {

using testing_support::CoreHarness;
using testing_support::LogCapture;

// The whole body is compared as text, key order included, so a new version number has to be
// entered here as well.
TEST(SystemCommandsTest, BuildInfoAnswersTheVersionAndIgnoresExtraKeys) {
  CoreHarness core;
  for (const char* args : {"{}", R"({"unused":1})"}) {
    const auto answer = core.call("build_info", args);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, R"({"version":"1.1.0","desktopShell":true})");
  }
}

TEST(SystemCommandsTest, HealthCheckLogsOneLinePerCall) {
  LogCapture capture;
  CoreHarness core;
  for (int i = 0; i < 2; ++i) {
    const auto answer = core.call("health_check");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, R"("Desktop bridge is ready.")");
  }
  // The capture began before the core was built, so matching lines are counted rather than all
  // lines.
  EXPECT_EQ(capture.matching("INFO health check requested").size(), 2u);
}

TEST(DispatcherTest, UnknownNamesAreNotHandledAndNotLogged) {
  CoreHarness core;
  // Started after the core, so that anything logged during its construction cannot spoil the check
  // for an empty log.
  LogCapture capture;
  // Lookup is exact: a change of case, one extra letter or an empty name must not reach a command.
  for (const char* name : {"Build_Info", "BUILD_INFO", "hosts_lists", ""}) {
    EXPECT_FALSE(core.call(name).handled) << name;
  }
  EXPECT_TRUE(capture.lines().empty());
}

TEST(DispatcherTest, BlockingCommandsNeverHoldTheCommandWorkers) {
  App app(std::make_shared<RecordingEventSink>(), 2);
  Dispatcher dispatcher(app);
  std::promise<void> release;
  // Shared because both running copies of the handler wait for the same release.
  std::shared_future<void> released = release.get_future().share();
  dispatcher.add({"long_copy", CommandMode::kBlocking, [released](const CommandContext&) -> CommandOutcome {
                    released.wait();
                    return std::string("null");
                  }});
  dispatcher.add({"quick", CommandMode::kAsynchronous,
                  [](const CommandContext&) -> CommandOutcome { return std::string("1"); }});
  // Sized once and never resized, since the callbacks keep references to the elements.
  std::vector<std::promise<bool>> copies(2);
  for (auto& copy : copies) {
    dispatcher.dispatch("long_copy", "{}", [&copy](bool ok, std::string) { copy.set_value(ok); });
  }
  std::promise<std::string> quick;
  dispatcher.dispatch("quick", "{}", [&](bool, std::string body) { quick.set_value(body); });
  // Taking the future after the dispatch is fine: a promise keeps a value that was set before
  // anyone asked for it.
  auto answer = quick.get_future();
  // Both pools have two threads: two held copies fill the blocking pool only.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), "1");
  release.set_value();
  for (auto& copy : copies) EXPECT_TRUE(copy.get_future().get());
}

TEST(DispatcherTest, AsynchronousCommandsRunOffTheCallingThreadAndAnswerOnce) {
  App app(std::make_shared<RecordingEventSink>(), 2);
  Dispatcher dispatcher(app);
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> ran_elsewhere = false;
  dispatcher.add({"probe", CommandMode::kAsynchronous, [&](const CommandContext&) -> CommandOutcome {
                    // Stored before the handler returns, and so before its answer is sent; the
                    // check at the end reads it after that answer has arrived.
                    ran_elsewhere = std::this_thread::get_id() != caller;
                    return std::string("null");
                  }});
  dispatcher.add({"boom", CommandMode::kAsynchronous, [](const CommandContext&) -> CommandOutcome {
                    throw std::runtime_error("fault");
                  }});
  // A promise takes one value, so a second answer to the same command would throw in set_value
  // instead of passing unnoticed.
  std::promise<std::pair<bool, std::string>> probe, boom;
  EXPECT_TRUE(dispatcher.dispatch("probe", "{}", [&](bool ok, std::string body) { probe.set_value({ok, body}); }));
  EXPECT_TRUE(dispatcher.dispatch("boom", "{}", [&](bool ok, std::string body) { boom.set_value({ok, body}); }));
  EXPECT_EQ(probe.get_future().get(), std::make_pair(true, std::string("null")));
  // A command that throws is answered with a rejection and the process carries on.
  EXPECT_EQ(boom.get_future().get(), std::make_pair(false, std::string(R"("The command failed unexpectedly.")")));
  EXPECT_TRUE(ran_elsewhere);
}

TEST(DispatcherTest, LongWaitsRunBesideAFullPoolAndAreJoinedAtExit) {
  // One pool worker is enough here: the busy command occupies it, and the long wait can then
  // answer only from a thread of its own.
  App app(std::make_shared<RecordingEventSink>(), 1);
  Dispatcher dispatcher(app);
  std::promise<void> release_pool;
  auto pool_released = release_pool.get_future().share();
  std::atomic<bool> waited_out = false;
  dispatcher.add({"busy", CommandMode::kAsynchronous, [pool_released](const CommandContext&) -> CommandOutcome {
                    pool_released.wait();
                    return std::string("null");
                  }});
  dispatcher.add({"long_wait", CommandMode::kOwnThread, [&](const CommandContext&) -> CommandOutcome {
                    // On the second dispatch this delay keeps the command running while
                    // join_workers is called, so the flag shows whether the join really waited.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    waited_out = true;
                    return std::string("null");
                  }});
  std::promise<bool> busy_answer;
  std::promise<bool> long_answer;
  dispatcher.dispatch("busy", "{}", [&](bool ok, std::string) { busy_answer.set_value(ok); });
  dispatcher.dispatch("long_wait", "{}", [&](bool ok, std::string) { long_answer.set_value(ok); });
  // The only pool worker is held, yet the long wait answers.
  EXPECT_TRUE(long_answer.get_future().get());
  release_pool.set_value();
  EXPECT_TRUE(busy_answer.get_future().get());

  // The first long wait has already answered, so it cannot set the flag again after this reset.
  waited_out = false;
  dispatcher.dispatch("long_wait", "{}", [](bool, std::string) {});
  app.join_workers();
  EXPECT_TRUE(waited_out) << "the exit went on while a command still ran";
}

TEST(SecretTextTest, EveryStringOfAParsedDocumentIsWiped) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {R"({"request":{"address":"h","password":"hunter2","port":22}})", "a connect request"},
      {R"(["hunter2",{"k":["hunter2"]}])", "strings in arrays and nested objects"},
  };
  for (const auto& c : cases) {
    auto document = nlohmann::json::parse(c.text);
    wipe_secret_strings(document);
    // Searching the whole dump catches a copy left at any depth; the second case holds two.
    EXPECT_EQ(document.dump().find("hunter2"), std::string::npos) << c.why;
  }
}

// A wipe that called itself once per level could run out of stack at 100,000 levels, so it has to
// work without such recursion.
TEST(SecretTextTest, NestingFarBeyondAnyStackIsWipedToo) {
  constexpr int kDepth = 100000;
  const std::string text = std::string(kDepth, '[') + R"("hunter2")" + std::string(kDepth, ']');
  auto document = nlohmann::json::parse(text);
  wipe_secret_strings(document);
  const nlohmann::json* leaf = &document;
  // Steps down one array at a time, because dump() recurses and would itself be at risk at this
  // depth. The wiped string must still be in its place, now empty.
  for (int i = 0; i < kDepth; ++i) leaf = &leaf->at(0);
  EXPECT_EQ(*leaf, "");
}

TEST(DispatcherTest, AppErrorsRejectWithTheirJsonObject) {
  App app(std::make_shared<RecordingEventSink>(), 1);
  Dispatcher dispatcher(app);
  dispatcher.add({"missing", CommandMode::kSynchronous, [](const CommandContext&) -> CommandOutcome {
                    return std::unexpected(reject(AppError::not_found("Host")));
                  }});
  // A plain variable will do without a promise, because a synchronous command has to have answered
  // by the time dispatch returns.
  std::pair<bool, std::string> answer;
  dispatcher.dispatch("missing", "{}", [&](bool ok, std::string body) { answer = {ok, body}; });
  EXPECT_EQ(answer, std::make_pair(false, std::string(R"({"code":"NOT_FOUND","message":"Host was not found."})")));
}

// A depth of 2 gives [[]], and a depth of 0 gives no text at all.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One rule for every command, synchronous or not, before any handler runs: arguments may
// nest 128 levels with the argument object as the first. Deeper ones once took the
// process down while a reply was being written.
TEST(DispatcherTest, ArgumentsNestedTooDeepAreRefusedForEveryCommand) {
  CoreHarness core;
  // The excess depth sits under layout, yet the refusal names input, the top-level key that
  // contains it.
  const std::string deep_layout = "{\"input\":{\"name\":\"w\",\"snapshot\":{\"version\":1,\"tabs\":[{\"sessionId\":\"s\",\"layout\":" +
                                  nested_arrays(50'000) + "}]}}}";
  struct Case {
    const char* why;
    const char* command;
    std::string args;
    const char* refusal;  // nullptr: the command runs
  };
  // The argument object is level 1, so 127 arrays under x make 128 levels and pass, while 128
  // arrays make 129 and are refused. In the third case b comes first in the text but a is named.
  // Arguments that are a bare array have no key to name, so that message leaves it out.
  const std::vector<Case> cases = {
      {"128 levels", "build_info", "{\"x\":" + nested_arrays(127) + "}", nullptr},
      {"129 levels", "build_info", "{\"x\":" + nested_arrays(128) + "}",
       "invalid args `x` for command `build_info`: recursion limit exceeded"},
      {"first key in byte order is named", "hosts_list",
       "{\"b\":" + nested_arrays(200) + ",\"a\":" + nested_arrays(200) + "}",
       "invalid args `a` for command `hosts_list`: recursion limit exceeded"},
      {"arguments that are no object", "build_info", nested_arrays(129),
       "invalid args for command `build_info`: recursion limit exceeded"},
      {"a layout 50,000 levels deep", "workspaces_create", deep_layout,
       "invalid args `input` for command `workspaces_create`: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    const auto answer = core.call(c.command, c.args);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(answer.ok) << c.why << ": " << answer.body;
    } else {
      EXPECT_FALSE(answer.ok) << c.why;
      // A refusal arrives as a JSON string, quotes included, so the expected text is encoded the
      // same way.
      EXPECT_EQ(answer.body, json::string_literal(c.refusal)) << c.why;
    }
  }
  // The core still answers after the refusals, and the empty list shows that the refused workspace
  // was not stored.
  EXPECT_TRUE(core.call("workspaces_list").ok);
  EXPECT_EQ(core.call("workspaces_list").body, "[]");
}

// The first event wakes the consumer and the second joins the batch already announced. Draining
// ends that batch, so the third event needs a wake of its own.
TEST(EventSinkTest, QueuedEventsWakeOncePerBatchAndKeepOrder) {
  int wakes = 0;
  QueuedEventSink sink([&](std::chrono::milliseconds) { ++wakes; });
  sink.emit("ssh:data", "1");
  sink.emit("ssh:status", "2");
  EXPECT_EQ(wakes, 1);
  auto batch = sink.drain();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].name, "ssh:data");
  EXPECT_EQ(batch[1].payload, "2");
  sink.emit("ssh:removed", "3");
  EXPECT_EQ(wakes, 2);
}

TEST(EventSinkTest, BoundedDrainsKeepOrderAndWakeAgainForTheRest) {
  int wakes = 0;
  QueuedEventSink sink([&](std::chrono::milliseconds) { ++wakes; });
  sink.emit_output("ssh:data", "s1", std::string(450, 'a'));
  sink.emit("ssh:status", std::string(600, 'b'));
  sink.emit("ssh:error", "c");
  // The first event's 450 bytes fit the budget of 1000, but the next 600 would make 1050, so the
  // drain stops after one event. It wakes the consumer for the remainder itself, which brings the
  // count to 2.
  auto first = sink.drain(1000);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].terminal_id, "s1");
  EXPECT_EQ(first[0].output_bytes, 450u);
  EXPECT_EQ(wakes, 2);
  // The consumer is already woken for the rest: new events add no wake.
  sink.emit("ssh:removed", "d");
  EXPECT_EQ(wakes, 2);
  // What is left, 600 bytes and two single characters, fits in one drain, so nothing remains to
  // wake for.
  auto rest = sink.drain(1000);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[2].payload, "d");
  EXPECT_EQ(wakes, 2);
  // A single event above the budget still goes out.
  sink.emit("ssh:data", std::string(5000, 'e'));
  // Without this exception an event larger than the budget could never leave the queue and would
  // block those behind it.
  EXPECT_EQ(sink.drain(1000).size(), 1u);
}

// Each wake's delay: events close behind a drain wait out the rest of the interval, an event
// after a quiet spell and the rest a bounded drain leaves go at once.
TEST(EventSinkTest, EventsCloseBehindADrainAreGatheredForTheRestOfTheInterval) {
  // The sink reads this variable as its clock, so the test sets the time by hand and the delays
  // come out exact.
  auto now = std::chrono::steady_clock::now();
  std::vector<std::chrono::milliseconds> delays;
  QueuedEventSink sink([&](std::chrono::milliseconds delay) { delays.push_back(delay); },
                       EventGathering{std::chrono::milliseconds(8), [&] { return now; }});
  using std::chrono::milliseconds;
  sink.emit("ssh:data", "1");
  sink.drain();
  now += milliseconds(3);
  sink.emit("ssh:data", "2");
  sink.emit("ssh:data", "3");
  sink.drain();
  now += milliseconds(20);
  sink.emit("ssh:data", std::string(600, 'a'));
  sink.emit("ssh:data", std::string(600, 'b'));
  sink.drain(1000);
  // The first event has no drain before it and goes at once: 0. The second comes 3 ms after a
  // drain, so 5 of the 8 ms remain, and the third joins it without a wake. The next comes 20 ms
  // after a drain, past the interval: 0. Its neighbour would bring the batch to 1200 bytes, over
  // the budget of 1000, so the drain leaves it and wakes at once: 0.
  EXPECT_EQ(delays, (std::vector<milliseconds>{milliseconds(0), milliseconds(5), milliseconds(0), milliseconds(0)}));
}

TEST(ServiceRegistryTest, OneObjectPerTypeAndMissingLookupsAreEmpty) {
  ServiceRegistry registry;
  EXPECT_EQ(registry.find<int>(), nullptr);
  EXPECT_TRUE(registry.put(std::make_shared<int>(1)));
  // A second object of the same type is turned away, not swapped in, so the lookup still finds 1.
  // Whoever registers first decides which object is used.
  EXPECT_FALSE(registry.put(std::make_shared<int>(2)));
  EXPECT_EQ(*registry.find<int>(), 1);
}

}  // namespace
}  // namespace korvelt
