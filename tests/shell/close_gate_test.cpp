/*
 * Drives a CloseGate through request, answer and deadline and checks the step that comes back from
 * each call. A request made while the page listens can open a question; the tests read it with
 * question() and hand it back with the answer or the deadline, so that the gate can tell a current
 * question from an older one. Each test and each table row builds its own gate, so no question
 * carries over.
 */
#include "shell/close_gate.h"

#include <gtest/gtest.h>

namespace korvelt::shell {
namespace {

using Step = CloseGate::Step;

TEST(CloseGateTest, AsksThePageOnlyWhenItListens) {
  CloseGate gate;
  EXPECT_EQ(gate.request(false), Step::kClose);
  EXPECT_EQ(gate.request(true), Step::kAskPage);
}

TEST(CloseGateTest, ThePagesAnswerDecides) {
  struct Case {
    const char* answers[2];
    Step last;
    const char* why;
  };
  const Case cases[] = {
      {{"close", nullptr}, Step::kClose, "nothing to ask: closes at once"},
      {{"asking", "close"}, Step::kClose, "the user confirmed"},
      {{"asking", "keep"}, Step::kWait, "the user cancelled"},
      {{"keep", nullptr}, Step::kWait, "kept without asking"},
      {{"whatever", nullptr}, Step::kWait, "an unknown answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CloseGate gate;
    ASSERT_EQ(gate.request(true), Step::kAskPage);
    // Only a start value: each row has at least one answer, which overwrites it. For "asking" then
    // "close" the second step alone is compared.
    Step step = Step::kWait;
    for (const char* answer : c.answers) {
      if (answer != nullptr) step = gate.answer(gate.question(), answer).step;
    }
    EXPECT_EQ(step, c.last);
  }
}

TEST(CloseGateTest, APageThatDoesNotAnswerInTimeNeverKeepsTheWindowOpen) {
  CloseGate gate;
  ASSERT_EQ(gate.request(true), Step::kAskPage);
  // This close also ends the question. Were it still unanswered, the next request would return
  // kClose, as the last one does, and not kAskPage.
  EXPECT_EQ(gate.deadline(gate.question()), Step::kClose);

  // A second request while the first is unanswered closes at once.
  ASSERT_EQ(gate.request(true), Step::kAskPage);
  EXPECT_EQ(gate.request(true), Step::kClose);
}

TEST(CloseGateTest, TheDeadlineDoesNotCutShortAUserDeciding) {
  CloseGate gate;
  ASSERT_EQ(gate.request(true), Step::kAskPage);
  // Kept in a variable because the second request below makes question() return a new value, and
  // the stale answer needs the old one.
  const auto asked = gate.question();
  EXPECT_EQ(gate.answer(asked, "asking").step, Step::kWait);
  EXPECT_EQ(gate.deadline(asked), Step::kWait);
  // Asked again while the question is up (the page may have been reloaded): asked anew.
  EXPECT_EQ(gate.request(true), Step::kAskPage);
  // The stale "close" must leave the new question open, or the answer to it on the next line would
  // have nothing to close.
  EXPECT_EQ(gate.answer(asked, "close").step, Step::kWait) << "an answer to the old question";
  EXPECT_EQ(gate.answer(gate.question(), "close").step, Step::kClose);
}

// Only an answer the gate takes stops the page's deadline; a stale one (to an older question,
// say from before a reload) leaves a hung page unable to keep the window open.
TEST(CloseGateTest, OnlyAnAcceptedAnswerStopsThePagesDeadline) {
  struct Case {
    const char* answer;
    bool to_older_question;
    bool deadline_runs;
    const char* why;
  };
  const Case cases[] = {
      {"asking", false, false, "the user is being asked"},
      {"keep", false, false, "kept without asking"},
      {"asking", true, true, "a stale asking"},
      {"keep", true, true, "a stale keep"},
      {"close", true, true, "a stale close"},
      {"whatever", false, true, "an unknown answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CloseGate gate;
    ASSERT_EQ(gate.request(true), Step::kAskPage);
    const auto older = gate.question();
    // Ends the first question, so that the next request opens a second one; a request on top of an
    // unanswered question would return kClose.
    ASSERT_EQ(gate.answer(older, "keep").step, Step::kWait);
    ASSERT_EQ(gate.request(true), Step::kAskPage);
    const auto answered = gate.answer(c.to_older_question ? older : gate.question(), c.answer);
    EXPECT_EQ(answered.step, Step::kWait);
    EXPECT_EQ(answered.stops_deadline, !c.deadline_runs) << "the window stops the deadline as the answer says";
    // The deadline names the current question even when the answer went to the older one. For "a
    // stale close" the answer gives kWait and stops nothing, so the deadline still closes.
    EXPECT_EQ(gate.deadline(gate.question()), c.deadline_runs ? Step::kClose : Step::kWait);
  }
}

TEST(CloseGateTest, AfterKeepingTheNextRequestAsksAgain) {
  CloseGate gate;
  ASSERT_EQ(gate.request(true), Step::kAskPage);
  ASSERT_EQ(gate.answer(gate.question(), "keep").step, Step::kWait);
  // A deadline that fires late, after the page has kept the window, must not close it.
  EXPECT_EQ(gate.deadline(gate.question()), Step::kWait);
  EXPECT_EQ(gate.request(true), Step::kAskPage);
}

}  // namespace
}  // namespace korvelt::shell
