#pragma once
// Threads for commands that wait for long: on one kind of peer (an SFTP server, an MCP
// server, a model provider, a child process) or on this machine only (the local disk, the
// database). Each lane is named after what its tasks wait on; a lane runs at most
// `per_lane` tasks at once on threads of its own and keeps the rest waiting in its own
// queue, in order, so a peer that stops answering holds only the threads of its lane,
// never those of another lane or of the worker pools.
// Lanes of peers together run at most `total` threads, and the lanes of one kind of peer
// at most `per_kind` of them, so no kind of peer can take every thread; past those, a lane
// with waiting tasks and room of its own gets the next thread another lane lets go, taking
// turns. Lanes that wait on no peer count in neither limit, so they never queue behind
// peers. Threads start when a lane has work and end when nothing is left for them. Safe
// from any thread.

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

// A lane and the kind of peer its tasks wait on ("mcp", "sftp", "providers"); an empty kind
// for tasks that wait on nothing but this machine.
struct CommandLane {
  std::string peer_kind;
  std::string name;

  static CommandLane local(std::string name) { return {{}, std::move(name)}; }
  static CommandLane of_peer(std::string kind, std::string name) { return {std::move(kind), std::move(name)}; }
};

struct LaneLimits {
  std::size_t per_lane = 1;
  std::size_t per_kind = 1;
  std::size_t total = 1;
};

class CommandLanes {
 public:
  using Task = std::function<void()>;
  // `start_failed` runs a task when no thread can be started for it.
  CommandLanes(LaneLimits limits, std::function<void(Task)> start_failed);
  ~CommandLanes();
  CommandLanes(const CommandLanes&) = delete;
  CommandLanes& operator=(const CommandLanes&) = delete;

  void post(const CommandLane& lane, Task task);
  // Waits until every task, those posted meanwhile included, has run.
  void join();

 private:
  struct Lane {
    std::string kind;
    std::deque<Task> waiting;
    std::size_t running = 0;
  };
  struct Thread {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under mutex_
  };

  // Runs `task`, the one the thread was started for, then whatever take_next gives it.
  void serve(std::string lane, Task task, const std::shared_ptr<bool>& done);
  // Under mutex_: the thread lets go of `lane`, then takes the first task whose lane has
  // its turn and room (its own lane's next task when it waits on no peer).
  bool take_next(std::string& lane, Task& task);
  // Under mutex_: whether a thread may be added to the lane now.
  bool has_room(const Lane& lane) const;
  void count_thread(Lane& lane, bool adding);
  // Under mutex_; `first` stays with the caller when no thread can be started.
  bool start_thread(const std::string& name, Lane& lane, const std::shared_ptr<Task>& first);
  void forget_if_idle(const std::string& lane);

  const LaneLimits limits_;
  const std::function<void(Task)> start_failed_;
  std::mutex mutex_;
  std::map<std::string, Lane, std::less<>> lanes_;
  std::map<std::string, std::size_t, std::less<>> kind_threads_;
  // Lanes of peers with waiting tasks and room of their own, held back by the shared
  // limits, in the order they came to wait.
  std::deque<std::string> turns_;
  std::size_t peer_threads_ = 0;
  std::vector<Thread> threads_;
};

}  // namespace korvelt
