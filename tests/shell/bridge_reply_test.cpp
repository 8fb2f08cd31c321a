#include "shell/bridge_reply.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "main_context.h"

namespace korvelt::shell {
namespace {

// A context standing for the one a page call arrives in: the web view owns it and may end it
// whenever it likes, with calls still unanswered.
class MessageContext {
 public:
  MessageContext() : context_(jsc_context_new()) {
    g_object_weak_ref(G_OBJECT(context_), [](gpointer ended, GObject*) { *static_cast<bool*>(ended) = true; },
                      &ended_);
  }
  JSCContext* get() const { return context_; }
  // The owner lets go; the context must end here, not when some later answer is delivered.
  void drop() {
    g_object_unref(context_);
    context_ = nullptr;
  }
  bool ended() const { return ended_; }

 private:
  JSCContext* context_;
  bool ended_ = false;
};

struct Delivered {
  std::string text;
  int times = 0;
};

BridgeReply recording_reply(std::map<int, Delivered>& delivered, int call) {
  return make_reply([&delivered, call](const std::string& text) {
    auto& entry = delivered[call];
    entry.text = text;
    ++entry.times;
  });
}

std::string body_of(int call) { return "{\"call\":" + std::to_string(call) + "}"; }

// Calls from two page loads, answered late, out of order and from several workers, some twice;
// the first page's context ends at the reload and the second's before the last answers.
TEST(BridgeReplyTest, LateAnswersAroundAReloadHoldNoContextOfTheCalls) {
  MainContext main;
  ASSERT_TRUE(main.acquired());
  constexpr int kCallsPerPage = 300;
  std::map<int, Delivered> delivered;
  std::vector<BridgeReply> replies;

  MessageContext first_page;
  for (int call = 0; call < kCallsPerPage; ++call) replies.push_back(recording_reply(delivered, call));
  first_page.drop();
  EXPECT_TRUE(first_page.ended()) << "an unanswered call kept the old page's context alive";

  MessageContext second_page;
  for (int call = kCallsPerPage; call < 2 * kCallsPerPage; ++call) replies.push_back(recording_reply(delivered, call));

  std::vector<int> order(replies.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(38));
  constexpr int kWorkers = 6;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (std::size_t i = w; i < order.size(); i += kWorkers) {
        const int call = order[i];
        BridgeReply reply = std::move(replies[call]);
        reply(call % 3 != 0, body_of(call));
        if (call % 5 == 0) reply(true, "\"a second answer\"");
      }
    });
  }
  // Half of the answers reach the main loop before the second page's context goes.
  main.run_until([&] { return delivered.size() >= replies.size() / 2; });
  second_page.drop();
  EXPECT_TRUE(second_page.ended());
  for (auto& worker : workers) worker.join();
  main.run_until([&] { return delivered.size() == replies.size(); });

  for (int call = 0; call < 2 * kCallsPerPage; ++call) {
    SCOPED_TRACE(call);
    const auto& entry = delivered[call];
    EXPECT_EQ(entry.times, 1);
    EXPECT_EQ(entry.text, reply_envelope(call % 3 != 0, body_of(call)));
  }
}

TEST(BridgeReplyTest, AnEmptyBodyAnswersNull) {
  EXPECT_EQ(reply_envelope(true, ""), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, R"("no")"), R"({"ok":false,"error":"no"})");
}

}  // namespace
}  // namespace korvelt::shell
