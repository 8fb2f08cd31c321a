/*
 * Counts output bytes sent but not yet acknowledged for each terminal, and pauses and resumes its
 * reader by two marks. The reader reports through count_sent and may block in wait_open;
 * acknowledgements arrive through OutputFlow, which finds the gate by id. Both acknowledge and
 * forget end in release, the one place where a pause is lifted.
 */
#include "services/terminal/output_flow.h"

#include <algorithm>

namespace korvelt {

OutputGate::OutputGate(OutputFlowMarks marks, std::function<void()> reopened)
    : marks_(marks), reopened_(std::move(reopened)) {}

bool OutputGate::is_open() const {
  std::lock_guard lock(mutex_);
  return !paused_;
}

void OutputGate::count_sent(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  unacknowledged_ += bytes;
  // With the default marks, 300000 unacknowledged bytes exceed 262144 and pause the gate.
  // Acknowledging 200000 leaves 100000, still paused; 50000 more leaves 50000, below 65536, and it
  // opens.
  if (unacknowledged_ > marks_.high) paused_ = true;
}

bool OutputGate::wait_open() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_ || !paused_; });
  return !closed_;
}

void OutputGate::acknowledge(std::size_t bytes) { release(bytes); }

// The largest size_t stands for everything outstanding, as release caps it at the current count.
void OutputGate::forget() { release(static_cast<std::size_t>(-1)); }

void OutputGate::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t OutputGate::unacknowledged() const {
  std::lock_guard lock(mutex_);
  return unacknowledged_;
}

void OutputGate::release(std::size_t bytes) {
  bool reopened = false;
  {
    std::lock_guard lock(mutex_);
    // An acknowledgement can outrun a forget (a reload while output was in flight).
    unacknowledged_ -= std::min(bytes, unacknowledged_);
    if (paused_ && unacknowledged_ < marks_.low) {
      paused_ = false;
      reopened = true;
    }
  }
  // Only the change from paused to open gets here, and the lock is already released, so the
  // callback may call back into this gate without deadlock.
  if (!reopened) return;
  changed_.notify_all();
  if (reopened_) reopened_();
}

std::shared_ptr<OutputGate> OutputFlow::open_gate(const std::string& terminal_id, std::function<void()> reopened) {
  auto gate = std::make_shared<OutputGate>(marks_, std::move(reopened));
  std::lock_guard lock(mutex_);
  gates_[terminal_id] = gate;
  return gate;
}

void OutputFlow::close_gate(const std::string& terminal_id) {
  std::shared_ptr<OutputGate> gate;
  {
    std::lock_guard lock(mutex_);
    const auto it = gates_.find(terminal_id);
    if (it == gates_.end()) return;
    gate = std::move(it->second);
    gates_.erase(it);
  }
  gate->close();
}

void OutputFlow::acknowledge(std::string_view terminal_id, std::size_t bytes) {
  std::shared_ptr<OutputGate> gate;
  {
    std::lock_guard lock(mutex_);
    const auto it = gates_.find(std::string(terminal_id));
    if (it == gates_.end()) return;
    gate = it->second;
  }
  gate->acknowledge(bytes);
}

void OutputFlow::forget_all() {
  std::vector<std::shared_ptr<OutputGate>> gates;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, gate] : gates_) gates.push_back(gate);
  }
  // Runs on a copy of the list, without the map lock, because forget may run reopened callbacks.
  for (const auto& gate : gates) gate->forget();
}

}  // namespace korvelt
