/*
 * Counts openings by compare-and-exchange, so racing threads cannot pass the ceiling. Each
 * successful try_take() needs exactly one give_back(), as nothing stops the count from wrapping
 * below zero.
 */
#include "services/ssh/forward/forward_opening_budget.h"

#include <sys/resource.h>

#include <algorithm>

namespace korvelt {

namespace {

constexpr std::size_t kFewestOpenings = 64;
constexpr std::size_t kMostOpenings = 4096;

}  // namespace

bool ForwardOpeningBudget::try_take() {
  std::size_t taken = taken_.load();
  while (taken < ceiling_) {
    if (taken_.compare_exchange_weak(taken, taken + 1)) return true;
  }
  return false;
}

void ForwardOpeningBudget::give_back(std::size_t count) { taken_.fetch_sub(count); }

std::size_t default_forward_opening_ceiling() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostOpenings;
  // A limit of 1024 gives 512, and a limit of 100 gives 64, not 50.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 2, kFewestOpenings, kMostOpenings);
}

}  // namespace korvelt
