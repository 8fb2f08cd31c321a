#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/command_lanes.h"
#include "app/dispatcher.h"
#include "app/event_sink.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerBound = 20s;  // only a command that never gets a thread reaches it

// Tasks that hold their thread until released (or until the bound, so a fault ends the test).
class Latch {
 public:
  void release() { opened_.set_value(); }
  void wait() const { (void)released_.wait_for(kAnswerBound); }

 private:
  std::promise<void> opened_;
  std::shared_future<void> released_ = opened_.get_future().share();
};

struct Counter {
  std::mutex mutex;
  std::map<std::string, int> started;

  void start(const std::string& lane) {
    std::lock_guard lock(mutex);
    ++started[lane];
  }
  int of(const std::string& lane) {
    std::lock_guard lock(mutex);
    return started[lane];
  }
};

class DispatcherLanesTest : public ::testing::Test {
 protected:
  // Two threads: each lane runs two calls at once.
  App app{std::make_shared<RecordingEventSink>(), 2};
  Dispatcher dispatcher{app};
  Latch latch;
  Counter counter;

  DispatcherLanesTest() {
    // A listing that waits on the peer named in its arguments until the peer is released.
    dispatcher.add({"peer_list", CommandMode::kBlocking,
                    [this](const CommandContext& ctx) -> CommandOutcome {
                      counter.start(ctx.args.value("peer", ""));
                      latch.wait();
                      return std::string("null");
                    },
                    lane_by_argument("peer ", "peer")});
    dispatcher.add({"local_list", CommandMode::kBlocking,
                    [](const CommandContext&) -> CommandOutcome { return std::string("\"here\""); },
                    fixed_lane("local")});
    dispatcher.add({"plain_copy", CommandMode::kBlocking,
                    [](const CommandContext&) -> CommandOutcome { return std::string("\"copied\""); }});
    dispatcher.add({"hosts", CommandMode::kAsynchronous,
                    [](const CommandContext&) -> CommandOutcome { return std::string("[]"); }});
  }

  std::future<std::string> start(std::string_view command, std::string args = "{}") {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    dispatcher.dispatch(command, args, [answer](bool, std::string body) { answer->set_value(std::move(body)); });
    return future;
  }

  static std::string within_bound(std::future<std::string>& answer) {
    return answer.wait_for(kAnswerBound) == std::future_status::ready ? answer.get() : "(no answer)";
  }
};

TEST_F(DispatcherLanesTest, AHungPeerHoldsOnlyItsOwnLaneAndItsCallsWaitTheirTurnThere) {
  std::vector<std::future<std::string>> hung;
  for (int i = 0; i < 6; ++i) hung.push_back(start("peer_list", R"({"peer":"stalled"})"));
  for (int i = 0; i < 2000 && counter.of("stalled") < 2; ++i) std::this_thread::sleep_for(10ms);

  // Six calls to one silent peer: more than every pool has threads, yet the rest answer.
  struct Case {
    const char* command;
    const char* args;
    const char* body;
  };
  const Case others[] = {
      {"local_list", "{}", "\"here\""},
      {"plain_copy", "{}", "\"copied\""},
      {"hosts", "{}", "[]"},
  };
  for (const auto& c : others) {
    auto answer = start(c.command, c.args);
    EXPECT_EQ(within_bound(answer), c.body) << c.command;
  }
  // Another peer has a lane of its own.
  auto other_peer = start("peer_list", R"({"peer":"fine"})");
  for (int i = 0; i < 2000 && counter.of("fine") == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(counter.of("fine"), 1) << "a call to another peer waited behind the stalled one";
  // The stalled peer runs two calls; the other four wait in its lane, not on a thread.
  EXPECT_EQ(counter.of("stalled"), 2);
  for (auto& answer : hung) EXPECT_NE(answer.wait_for(0s), std::future_status::ready);

  latch.release();
  for (auto& answer : hung) EXPECT_EQ(within_bound(answer), "null");
  EXPECT_EQ(within_bound(other_peer), "null");
  EXPECT_EQ(counter.of("stalled"), 6);
}

TEST_F(DispatcherLanesTest, LaneCallsStillRunningAreJoinedAtExit) {
  std::atomic<bool> finished = false;
  dispatcher.add({"slow", CommandMode::kBlocking,
                  [&finished](const CommandContext&) -> CommandOutcome {
                    std::this_thread::sleep_for(100ms);
                    finished = true;
                    return std::string("null");
                  },
                  fixed_lane("slow")});
  for (int i = 0; i < 3; ++i) dispatcher.dispatch("slow", "{}", [](bool, std::string) {});
  latch.release();
  app.join_workers();
  EXPECT_TRUE(finished) << "the exit went on while a lane call still ran";
}

TEST(CommandLanesTest, PastTheLimitOfAllLanesWaitingLanesTakeTurnsForFreedThreads) {
  // One call per lane at once, three threads in all.
  std::vector<std::string> order;
  std::mutex order_mutex;
  Latch first_latch;
  Latch others_latch;
  std::atomic<int> running = 0;
  std::atomic<int> most_running = 0;
  const auto started = [&] {
    std::lock_guard lock(order_mutex);
    return order.size();
  };
  {
    CommandLanes lanes(1, 3, [](CommandLanes::Task task) { task(); });
    const auto task = [&](std::string name, const Latch& latch) {
      return [&, name, &latch = latch] {
        const int now = ++running;
        for (int seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {
        }
        {
          std::lock_guard lock(order_mutex);
          order.push_back(name);
        }
        latch.wait();
        --running;
      };
    };
    lanes.post("a", task("a1", first_latch));
    lanes.post("b", task("b1", others_latch));
    lanes.post("c", task("c1", others_latch));
    lanes.post("a", task("a2", others_latch));  // waits in lane a behind a1
    lanes.post("d", task("d1", others_latch));  // waits for any thread
    for (int i = 0; i < 2000 && running < 3; ++i) std::this_thread::sleep_for(1ms);
    first_latch.release();  // a1 ends: lane d has waited longer than a's second call
    for (int i = 0; i < 2000 && started() < 4; ++i) std::this_thread::sleep_for(1ms);
    {
      std::lock_guard lock(order_mutex);
      ASSERT_EQ(order.size(), 4u);
      EXPECT_NE(std::ranges::find(order, "d1"), order.end()) << "the lane that waited longest went first";
    }
    others_latch.release();
    lanes.join();
  }
  EXPECT_EQ(order.size(), 5u);
  EXPECT_EQ(order.back(), "a2");
  EXPECT_LE(most_running.load(), 3);
}

}  // namespace
}  // namespace korvelt
