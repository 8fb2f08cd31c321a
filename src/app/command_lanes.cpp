/*
 * Gives a posted task a new thread or a place in its lane's queue, and lets a finishing thread
 * carry on with waiting work, even that of another lane. Lanes, counts and turns change under
 * mutex_, while tasks run without it. Waiting tasks are picked up in take_next, when a thread has
 * finished its task. The destructor joins, so tasks still queued run before the object goes.
 */
#include "app/command_lanes.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace korvelt {

namespace {

// A limit of zero would keep has_room false for good, leaving tasks queued with no thread to run
// them.
LaneLimits at_least_one(LaneLimits limits) {
  limits.per_lane = std::max<std::size_t>(limits.per_lane, 1);
  limits.per_kind = std::max<std::size_t>(limits.per_kind, 1);
  limits.total = std::max<std::size_t>(limits.total, 1);
  return limits;
}

}  // namespace

CommandLanes::CommandLanes(LaneLimits limits, std::function<void(Task)> start_failed)
    : limits_(at_least_one(limits)), start_failed_(std::move(start_failed)) {}

CommandLanes::~CommandLanes() { join(); }

void CommandLanes::post(const CommandLane& lane, Task task) {
  std::unique_lock lock(mutex_);
  // A thread sets done as its last act under mutex_, so joining it here cannot wait on a thread
  // that still needs the lock.
  std::erase_if(threads_, [](Thread& entry) {
    if (!*entry.done) return false;
    entry.thread.join();
    return true;
  });
  auto [found, added] = lanes_.try_emplace(lane.name);
  Lane& entry = found->second;
  if (added) entry.kind = lane.peer_kind;
  // Behind a waiting task of its own lane, a task waits too: none overtakes another.
  if (!entry.waiting.empty() || !has_room(entry)) {
    entry.waiting.push_back(std::move(task));
    // A lane at its own limit stays out of turns_; its own thread adds it in take_next once it
    // gives its place back.
    const bool held_by_shared_limits = !entry.kind.empty() && entry.running < limits_.per_lane;
    if (held_by_shared_limits && std::ranges::find(turns_, lane.name) == turns_.end()) turns_.push_back(lane.name);
    return;
  }
  auto first = std::make_shared<Task>(std::move(task));
  if (start_thread(lane.name, entry, first)) return;
  forget_if_idle(lane.name);
  // Unlocked first, since the task may be run right here and may post again.
  lock.unlock();
  start_failed_(std::move(*first));
}

bool CommandLanes::has_room(const Lane& lane) const {
  if (lane.running >= limits_.per_lane) return false;
  if (lane.kind.empty()) return true;
  const auto kind = kind_threads_.find(lane.kind);
  const std::size_t of_kind = kind == kind_threads_.end() ? 0 : kind->second;
  return peer_threads_ < limits_.total && of_kind < limits_.per_kind;
}

void CommandLanes::count_thread(Lane& lane, bool adding) {
  const auto step = [adding](std::size_t& count) { adding ? ++count : --count; };
  step(lane.running);
  if (lane.kind.empty()) return;
  step(peer_threads_);
  auto& of_kind = kind_threads_[lane.kind];
  step(of_kind);
  if (of_kind == 0) kind_threads_.erase(lane.kind);
}

bool CommandLanes::start_thread(const std::string& name, Lane& lane, const std::shared_ptr<Task>& first) {
  auto done = std::make_shared<bool>(false);
  try {
    std::thread thread([this, name, first, done] { serve(name, std::move(*first), done); });
    threads_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    return false;
  }
  // The caller holds mutex_, so the new thread cannot reach take_next before it is counted.
  count_thread(lane, true);
  return true;
}

void CommandLanes::serve(std::string lane, Task task, const std::shared_ptr<bool>& done) {
  // The thread counts in `lane` from its start (start_thread) until take_next lets go.
  for (;;) {
    task();
    // Frees what the task captured before mutex_ is taken, so a destructor that posts does not
    // deadlock.
    task = nullptr;
    std::lock_guard lock(mutex_);
    if (!take_next(lane, task)) {
      *done = true;
      return;
    }
  }
}

bool CommandLanes::take_next(std::string& lane, Task& task) {
  Lane& own = lanes_.at(lane);
  if (own.kind.empty() && !own.waiting.empty()) {
    task = std::move(own.waiting.front());
    own.waiting.pop_front();
    return true;
  }
  // With total 1, peer lane A finishing with more waiting and B already in turns_, A's place is
  // freed, A queues behind B, and this thread goes on as B.
  count_thread(own, false);
  // Its own room is back: the lane waits its turn behind those that waited before it.
  if (!own.kind.empty() && !own.waiting.empty() && std::ranges::find(turns_, lane) == turns_.end()) {
    turns_.push_back(lane);
  }
  for (auto turn = turns_.begin(); turn != turns_.end();) {
    const auto found = lanes_.find(*turn);
    if (found == lanes_.end() || found->second.waiting.empty()) {
      turn = turns_.erase(turn);
      continue;
    }
    Lane& next = found->second;
    if (!has_room(next)) {
      ++turn;
      continue;
    }
    std::string name = std::move(*turn);
    turns_.erase(turn);
    count_thread(next, true);
    task = std::move(next.waiting.front());
    next.waiting.pop_front();
    if (!next.waiting.empty() && next.running < limits_.per_lane) turns_.push_back(name);
    if (name != lane) forget_if_idle(lane);
    lane = std::move(name);
    return true;
  }
  forget_if_idle(lane);
  return false;
}

void CommandLanes::forget_if_idle(const std::string& lane) {
  const auto found = lanes_.find(lane);
  if (found != lanes_.end() && found->second.running == 0 && found->second.waiting.empty()) lanes_.erase(found);
}

void CommandLanes::join() {
  // Tasks may post while these threads are joined without the lock, so it repeats until no thread
  // is left.
  for (;;) {
    std::vector<Thread> finishing;
    {
      std::lock_guard lock(mutex_);
      if (threads_.empty()) return;
      finishing.swap(threads_);
    }
    for (auto& entry : finishing) entry.thread.join();
  }
}

}  // namespace korvelt
