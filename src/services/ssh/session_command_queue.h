#pragma once
// A session's command queue: any thread pushes without waiting (unbounded), the session
// thread alone takes. An eventfd wakes the session thread's poll loop on every push.
// Once the session thread closes it, pushes fail and queued commands are dropped, which
// closes the replies they carry.

#include <deque>
#include <mutex>
#include <optional>

#include "base/unique_fd.h"
#include "services/ssh/session_commands.h"

namespace korvelt {

class SessionCommandQueue {
 public:
  SessionCommandQueue();

  // False (and the command is dropped) when the queue is closed.
  bool push(SessionCommand command);
  std::optional<SessionCommand> try_take();
  // The fd to poll for readability; `clear_wake` resets it before the queue is drained.
  int wake_fd() const { return wake_.get(); }
  void clear_wake();
  // Wakes the session thread without a command (its output may flow again).
  void wake();
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<SessionCommand> commands_;
  bool closed_ = false;
  UniqueFd wake_;
};

}  // namespace korvelt
