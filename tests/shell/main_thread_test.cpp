#include "shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvelt::shell {
namespace {

// Owns the default main context for the test, as the GTK main loop does in the program.
class MainContext {
 public:
  MainContext() { acquired_ = g_main_context_acquire(nullptr); }
  ~MainContext() {
    if (acquired_) g_main_context_release(nullptr);
  }
  bool acquired() const { return acquired_; }
  void run_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  }

 private:
  bool acquired_ = false;
};

// An event batch that leaves events behind posts the next batch from the main thread; running
// that one inside its caller would deliver the later batch first.
TEST(RunOnMainThread, ATaskPostedFromTheMainThreadRunsAfterItsCaller) {
  MainContext context;
  ASSERT_TRUE(context.acquired());
  std::vector<std::string> order;
  run_on_main_thread([&] {
    run_on_main_thread([&] { order.push_back("second"); });
    order.push_back("first");
  });
  EXPECT_TRUE(order.empty());
  context.run_until([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST(RunOnMainThread, TasksFromAWorkerRunInOrderAndOneThatThrowsIsDropped) {
  MainContext context;
  ASSERT_TRUE(context.acquired());
  std::vector<int> order;
  std::thread worker([&order] {
    for (int i = 0; i < 200; ++i) {
      run_on_main_thread([&order, i] {
        if (i == 7) throw std::runtime_error("task failed");
        order.push_back(i);
      });
    }
  });
  worker.join();
  context.run_until([&] { return order.size() == 199; });
  std::vector<int> expected;
  for (int i = 0; i < 200; ++i) {
    if (i != 7) expected.push_back(i);
  }
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace korvelt::shell
