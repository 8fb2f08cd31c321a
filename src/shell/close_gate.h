#pragma once
// Whether a request to close the main window may close it now or must first ask the page,
// which knows the live sessions and the user's wish to be asked. The page has a deadline for
// its first answer: a page that hangs, or a second request it left unanswered, never keeps the
// window open. Once the page says it is asking the user, the question waits for them. Pure;
// main thread only.

#include <cstdint>
#include <string_view>

namespace korvelt::shell {

class CloseGate {
 public:
  enum class Step { kClose, kAskPage, kWait };

  // How long the page has to answer a close request before the window closes without it.
  static constexpr int kPageAnswerMs = 5000;

  // The user asked to close. `page_listens`: the page has a listener for the question.
  Step request(bool page_listens) {
    if (!page_listens) return Step::kClose;
    // A second request the page never answered: the page is not there to ask.
    if (state_ == State::kWaitingForPage) return Step::kClose;
    state_ = State::kWaitingForPage;
    ++id_;
    return Step::kAskPage;
  }

  // The id of the question last put to the page.
  std::uint64_t question() const { return id_; }

  // What an answer does: the step, and whether the page's answer deadline stops. Only an
  // answer to the question last put to the page stops it; a stale one leaves it running.
  struct Answered {
    Step step = Step::kWait;
    bool stops_deadline = false;
  };

  // The page's answer to question `id`: "asking", "keep" or "close". Stale or unknown answers
  // change nothing.
  Answered answer(std::uint64_t id, std::string_view answer) {
    if (id != id_ || state_ == State::kIdle) return {};
    if (answer == "close") {
      state_ = State::kIdle;
      return {Step::kClose, true};
    }
    if (answer == "keep") state_ = State::kIdle;
    if (answer == "asking") state_ = State::kUserDeciding;
    return {Step::kWait, state_ != State::kWaitingForPage};
  }

  // The answer deadline of question `id` passed.
  Step deadline(std::uint64_t id) {
    if (id != id_ || state_ != State::kWaitingForPage) return Step::kWait;
    state_ = State::kIdle;
    return Step::kClose;
  }

 private:
  enum class State { kIdle, kWaitingForPage, kUserDeciding };
  State state_ = State::kIdle;
  std::uint64_t id_ = 0;
};

}  // namespace korvelt::shell
