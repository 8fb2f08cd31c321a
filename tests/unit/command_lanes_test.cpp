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

CommandLane peer(const std::string& name) { return CommandLane::of_peer("server", name); }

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
                    lane_by_argument("peer", "peer ", "peer")});
    dispatcher.add({"local_list", CommandMode::kBlocking,
                    [](const CommandContext&) -> CommandOutcome { return std::string("\"here\""); },
                    fixed_lane(CommandLane::local("local"))});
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
                  fixed_lane(CommandLane::of_peer("slow", "slow"))});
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
    CommandLanes lanes({.per_lane = 1, .per_kind = 3, .total = 3}, [](CommandLanes::Task task) { task(); });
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
    lanes.post(peer("a"), task("a1", first_latch));
    lanes.post(peer("b"), task("b1", others_latch));
    lanes.post(peer("c"), task("c1", others_latch));
    lanes.post(peer("a"), task("a2", others_latch));  // waits in lane a behind a1
    lanes.post(peer("d"), task("d1", others_latch));  // waits for any thread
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

// Tasks posted by name, each holding its thread until its own latch opens, with the order
// in which they started.
class HeldTasks {
 public:
  CommandLanes::Task task(const std::string& name) {
    std::lock_guard lock(mutex_);
    Latch& latch = latches_[name];
    return [this, name, &latch] {
      {
        std::lock_guard started_lock(mutex_);
        started_.push_back(name);
      }
      latch.wait();
    };
  }
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (std::ranges::find(released_, name) != released_.end()) return;
    latches_.at(name).release();
    released_.push_back(name);
  }
  void release_all() {
    std::vector<std::string> names;
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : latches_) names.push_back(entry.first);
    }
    for (const auto& name : names) release(name);
  }
  // Waits until `count` tasks have started (or half the latches' bound passed, so a task
  // that runs only once its latch gave up does not count); gives those started.
  std::vector<std::string> started_once(std::size_t count) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (started_.size() >= count) return started_;
      }
      std::this_thread::sleep_for(5ms);
    }
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t started_with(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(started_, [&](const std::string& name) {
      return name.starts_with(prefix);
    }));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Latch> latches_;
  std::vector<std::string> released_;
  std::vector<std::string> started_;
};

// Two threads per lane, three in all: a lane that got a freed thread and still has room
// and waiting tasks keeps its turn, and nothing posted later overtakes its waiting task.
TEST(CommandLanesTest, PastTheLimitOfAllLanesALaneWithRoomKeepsTakingTurns) {
  HeldTasks held;
  CommandLanes lanes({.per_lane = 2, .per_kind = 3, .total = 3}, [](CommandLanes::Task task) { task(); });
  lanes.post(peer("a"), held.task("a1"));
  lanes.post(peer("a"), held.task("a2"));
  lanes.post(peer("b"), held.task("b1"));
  ASSERT_EQ(held.started_once(3).size(), 3u);
  lanes.post(peer("c"), held.task("c1"));  // held by the total
  lanes.post(peer("c"), held.task("c2"));
  held.release("b1");  // its thread goes to lane c, whose c1 then stalls
  ASSERT_EQ(held.started_once(4).back(), "c1");
  held.release("a1");  // lane c still has room and a waiting task
  auto started = held.started_once(5);
  EXPECT_EQ(started.size(), 5u);
  EXPECT_EQ(started.back(), "c2") << "lane c ran one task at a time behind its stalled first one";
  lanes.post(peer("c"), held.task("c3"));  // lane c is full: c3 waits
  held.release("a2");
  lanes.post(peer("d"), held.task("d1"));
  started = held.started_once(6);
  EXPECT_EQ(started.back(), "d1");
  EXPECT_EQ(held.started_with("c"), 2u) << "a task of a full lane started";
  held.release_all();
  lanes.join();
  EXPECT_EQ(held.started_once(7).size(), 7u);
}

// The lanes of one kind of peer hold at most their share of the threads, and lanes that
// wait on no peer never wait behind peers, even with every shared thread taken.
TEST(CommandLanesTest, NoKindOfPeerTakesMoreThanItsShareAndLocalWorkNeverQueuesBehindPeers) {
  HeldTasks held;
  CommandLanes lanes({.per_lane = 2, .per_kind = 4, .total = 6}, [](CommandLanes::Task task) { task(); });
  for (int server = 0; server < 8; ++server) {
    for (int call = 0; call < 2; ++call) {
      lanes.post(CommandLane::of_peer("mcp", "mcp server " + std::to_string(server)),
                 held.task("mcp " + std::to_string(server) + "." + std::to_string(call)));
    }
  }
  EXPECT_EQ(held.started_once(4).size(), 4u);
  lanes.post(CommandLane::of_peer("sftp", "files sftp host 1"), held.task("sftp 1"));
  lanes.post(CommandLane::of_peer("sftp", "files sftp host 2"), held.task("sftp 2"));
  lanes.post(CommandLane::of_peer("sftp", "files sftp host 3"), held.task("sftp 3"));  // past the total
  EXPECT_EQ(held.started_once(6).size(), 6u);
  EXPECT_EQ(held.started_with("mcp"), 4u) << "one kind of peer took more than its share";
  EXPECT_EQ(held.started_with("sftp"), 2u);
  for (int i = 0; i < 3; ++i) lanes.post(CommandLane::local("files local"), held.task("local " + std::to_string(i)));
  lanes.post(CommandLane::local("deploy"), held.task("deploy"));
  EXPECT_EQ(held.started_once(9).size(), 9u);
  EXPECT_EQ(held.started_with("local"), 2u) << "a local lane keeps its own bound";
  EXPECT_EQ(held.started_with("deploy"), 1u) << "local work waited behind the peers";
  held.release("mcp 0.0");  // the freed thread goes to the next server's turn, not past the total
  EXPECT_EQ(held.started_once(10).back(), "mcp 2.0");
  EXPECT_EQ(held.started_with("sftp"), 2u);
  held.release_all();
  lanes.join();
  EXPECT_EQ(held.started_once(23).size(), 23u);
}

}  // namespace
}  // namespace korvelt
