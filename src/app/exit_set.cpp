/*
 * Keeps one callback per open exchange under a token, and end_all calls those still registered.
 * Ending and joining take the same mutex, so a newcomer is either registered in time to be ended
 * or refused.
 */
#include "app/exit_set.h"

#include <utility>

namespace korvelt {

ExitSet::Membership::Membership(Membership&& other) noexcept
    : set_(std::move(other.set_)), token_(std::exchange(other.token_, 0)) {}

ExitSet::Membership& ExitSet::Membership::operator=(Membership&& other) noexcept {
  if (this != &other) {
    reset();
    set_ = std::move(other.set_);
    token_ = std::exchange(other.token_, 0);
  }
  return *this;
}

void ExitSet::Membership::reset() {
  if (set_) set_->remove(token_);
  set_.reset();
  token_ = 0;
}

bool ExitSet::join(const std::shared_ptr<ExitSet>& set, Ender ender, Membership& membership) {
  if (!set) return true;  // nothing to end them at exit
  std::uint64_t token = 0;
  {
    std::lock_guard lock(set->mutex_);
    if (set->ended_) return false;
    token = set->next_token_++;
    set->enders_.emplace(token, std::move(ender));
  }
  // Assigned after the lock is released: a membership already held in this set is removed first,
  // which takes the same mutex.
  membership = Membership(set, token);
  return true;
}

void ExitSet::end_all() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (auto& [token, ender] : enders_) ender();
}

void ExitSet::remove(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  enders_.erase(token);
}

AppError program_closing_error() {
  return AppError::setup("Korvelt Terminal is closing; the command was not run.");
}

}  // namespace korvelt
