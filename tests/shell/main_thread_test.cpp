#include "shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main_context.h"

namespace korvelt::shell {
namespace {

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
