#include "app/command_lanes.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace korvelt {

CommandLanes::CommandLanes(std::size_t per_lane, std::size_t total, std::function<void(Task)> start_failed)
    : per_lane_(std::max<std::size_t>(per_lane, 1)),
      total_(std::max<std::size_t>(total, 1)),
      start_failed_(std::move(start_failed)) {}

CommandLanes::~CommandLanes() { join(); }

void CommandLanes::post(const std::string& lane, Task task) {
  std::unique_lock lock(mutex_);
  std::erase_if(threads_, [](Thread& entry) {
    if (!*entry.done) return false;
    entry.thread.join();
    return true;
  });
  Lane& entry = lanes_[lane];
  if (entry.running >= per_lane_ || threads_running_ >= total_) {
    entry.waiting.push_back(std::move(task));
    const bool held_by_total = entry.running < per_lane_;
    if (held_by_total && std::ranges::find(turns_, lane) == turns_.end()) turns_.push_back(lane);
    return;
  }
  auto first = std::make_shared<Task>(std::move(task));
  if (start_thread(lane, first)) return;
  forget_if_idle(lane);
  lock.unlock();
  start_failed_(std::move(*first));
}

bool CommandLanes::start_thread(const std::string& lane, const std::shared_ptr<Task>& first) {
  auto done = std::make_shared<bool>(false);
  try {
    std::thread thread([this, lane, first, done] { serve(lane, std::move(*first), done); });
    threads_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    return false;
  }
  ++lanes_[lane].running;
  ++threads_running_;
  return true;
}

void CommandLanes::serve(std::string lane, Task task, const std::shared_ptr<bool>& done) {
  // The thread counts in `lane` from its start (start_thread) until take_next lets go.
  for (;;) {
    task();
    task = nullptr;
    std::lock_guard lock(mutex_);
    if (!take_next(lane, task)) {
      *done = true;
      return;
    }
  }
}

bool CommandLanes::take_next(std::string& lane, Task& task) {
  while (!turns_.empty()) {
    std::string next = std::move(turns_.front());
    turns_.pop_front();
    const auto found = lanes_.find(next);
    if (found == lanes_.end() || found->second.waiting.empty()) continue;
    if (next != lane) {
      if (found->second.running >= per_lane_) continue;
      Lane& own = lanes_.at(lane);
      if (!own.waiting.empty() && std::ranges::find(turns_, lane) == turns_.end()) turns_.push_back(lane);
      --own.running;
      forget_if_idle(lane);
      ++found->second.running;
      lane = std::move(next);
    }
    task = std::move(found->second.waiting.front());
    found->second.waiting.pop_front();
    return true;
  }
  Lane& own = lanes_.at(lane);
  if (!own.waiting.empty()) {
    task = std::move(own.waiting.front());
    own.waiting.pop_front();
    return true;
  }
  --own.running;
  --threads_running_;
  forget_if_idle(lane);
  return false;
}

void CommandLanes::forget_if_idle(const std::string& lane) {
  const auto found = lanes_.find(lane);
  if (found != lanes_.end() && found->second.running == 0 && found->second.waiting.empty()) lanes_.erase(found);
}

void CommandLanes::join() {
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
