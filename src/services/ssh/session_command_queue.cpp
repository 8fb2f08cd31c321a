/*
 * Passes commands from many threads to one session thread, with a locked deque for the data and an
 * eventfd counter for the wake-up. The taker clears the counter before it drains, so a push that
 * lands in between raises it again and is not missed.
 */
#include "services/ssh/session_command_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace korvelt {

// Non-blocking, so clear_wake returns at once when the counter is already zero.
SessionCommandQueue::SessionCommandQueue() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

bool SessionCommandQueue::push(SessionCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    commands_.push_back(std::move(command));
  }
  wake();
  return true;
}

void SessionCommandQueue::wake() {
  const std::uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
}

std::optional<SessionCommand> SessionCommandQueue::try_take() {
  std::lock_guard lock(mutex_);
  if (commands_.empty()) return std::nullopt;
  SessionCommand command = std::move(commands_.front());
  commands_.pop_front();
  return command;
}

void SessionCommandQueue::clear_wake() {
  std::uint64_t count = 0;
  (void)::read(wake_.get(), &count, sizeof count);
}

void SessionCommandQueue::close() {
  // Declared outside the locked block, so the dropped commands and their promises are destroyed
  // after the mutex is released.
  std::deque<SessionCommand> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(commands_);
  }
}

bool SessionCommandQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace korvelt
