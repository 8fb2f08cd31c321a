#pragma once
// Threads for commands that wait on one kind of peer (an SFTP server, an MCP server, a
// model provider, a child process). Each lane is named after what its tasks wait on; a
// lane runs at most `per_lane` tasks at once on threads of its own and keeps the rest
// waiting in its own queue, in order, so a peer that stops answering holds only the
// threads of its lane, never those of another lane or of the worker pools. All lanes
// together run at most `total` threads; past that, a lane with waiting tasks gets the
// next thread another lane lets go, taking turns. Threads start when a lane has work and
// end when nothing is left for them. Safe from any thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvelt {

class CommandLanes {
 public:
  using Task = std::function<void()>;
  // `start_failed` runs a task when no thread can be started for it.
  CommandLanes(std::size_t per_lane, std::size_t total, std::function<void(Task)> start_failed);
  ~CommandLanes();
  CommandLanes(const CommandLanes&) = delete;
  CommandLanes& operator=(const CommandLanes&) = delete;

  void post(const std::string& lane, Task task);
  // Waits until every task, those posted meanwhile included, has run.
  void join();

 private:
  struct Lane {
    std::deque<Task> waiting;
    std::size_t running = 0;
  };
  struct Thread {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under mutex_
  };

  // Runs `task`, the one the thread was started for, then whatever take_next gives it.
  void serve(std::string lane, Task task, const std::shared_ptr<bool>& done);
  // Under mutex_: the next task for a thread that has just finished one in `lane`, moving
  // the thread to a lane whose turn it is when that lane waits for a thread.
  bool take_next(std::string& lane, Task& task);
  // Under mutex_; `first` stays with the caller when no thread can be started.
  bool start_thread(const std::string& lane, const std::shared_ptr<Task>& first);
  void forget_if_idle(const std::string& lane);

  const std::size_t per_lane_;
  const std::size_t total_;
  const std::function<void(Task)> start_failed_;
  std::mutex mutex_;
  std::map<std::string, Lane, std::less<>> lanes_;
  // Lanes with waiting tasks and room of their own, held back only by `total_`.
  std::deque<std::string> turns_;
  std::size_t threads_running_ = 0;
  std::vector<Thread> threads_;
};

}  // namespace korvelt
