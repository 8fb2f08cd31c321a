#pragma once
// The ceiling on forwarded connections being opened at once, across every forward of
// every session: each holds a descriptor until its channel or target answers, and a
// target that never answers must not take all the process has. Shared by the session
// threads; any member may be called from any thread.

#include <atomic>
#include <cstddef>

namespace korvelt {

class ForwardOpeningBudget {
 public:
  explicit ForwardOpeningBudget(std::size_t ceiling) : ceiling_(ceiling) {}

  // One connection more may be opened: true and counted, or false at the ceiling.
  bool try_take();
  void give_back(std::size_t count = 1);
  bool has_room() const { return taken_.load() < ceiling_; }

 private:
  const std::size_t ceiling_;
  std::atomic<std::size_t> taken_{0};
};

// Half of the process's open-file limit, so that descriptors stay for everything else.
std::size_t default_forward_opening_ceiling();

}  // namespace korvelt
