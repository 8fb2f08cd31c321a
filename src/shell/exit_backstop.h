#pragma once
// The executable's last resort at exit: should anything still hold the process when the
// deadline passes (a thread on a peer that never answers), `end` runs and ends it. What
// must be written before the end (the records of the deploy runs the exit stops) is
// waited for: the end comes at the deadline only once recorded() has been called, and
// at `record_limit` when the records never finish. Armed when the main loop ends;
// disarm() at the normal end waits for the backstop's thread, so it never fires
// afterwards, and one that is firing holds disarm() until the process has ended, so the
// exit frees nothing under it. Created, told and disarmed on the main thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace korvelt::shell {

class ExitBackstop {
 public:
  using Clock = std::chrono::steady_clock;

  ExitBackstop(Clock::time_point deadline, Clock::time_point record_limit, std::function<void()> end)
      : end_(std::move(end)) {
    try {
      thread_ = std::thread([this, deadline, record_limit] { wait_until(deadline, record_limit); });
    } catch (const std::system_error&) {
      // Without the thread the exit still ends every exchange; it only lacks the backstop.
    }
  }
  ~ExitBackstop() { disarm(); }
  ExitBackstop(const ExitBackstop&) = delete;
  ExitBackstop& operator=(const ExitBackstop&) = delete;

  // What must come before the end has been written.
  void recorded() { set(recorded_); }

  void disarm() {
    set(disarmed_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void set(bool& flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
    }
    changed_.notify_all();
  }

  void wait_until(Clock::time_point deadline, Clock::time_point record_limit) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_until(lock, deadline, [this] { return disarmed_; })) return;
    if (changed_.wait_until(lock, record_limit, [this] { return disarmed_ || recorded_; }) && disarmed_) return;
    // Under the lock: a disarm() from here on waits until `end` has ended the process.
    end_();
  }

  std::function<void()> end_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool recorded_ = false;
  bool disarmed_ = false;
  std::thread thread_;
};

}  // namespace korvelt::shell
