/*
 * Keeps one callback per open session under a token, all guarded by one mutex. join adds it and
 * the Membership takes it out. Because end_all holds the mutex while the callbacks run, a removal
 * waits for them, and the session may then free what its callback uses.
 */
#include "services/mcp/session_set.h"

#include <utility>

namespace korvelt {

McpSessionSet::Membership::Membership(Membership&& other) noexcept
    : set_(std::move(other.set_)), token_(std::exchange(other.token_, 0)) {}

McpSessionSet::Membership& McpSessionSet::Membership::operator=(Membership&& other) noexcept {
  if (this != &other) {
    reset();
    set_ = std::move(other.set_);
    token_ = std::exchange(other.token_, 0);
  }
  return *this;
}

void McpSessionSet::Membership::reset() {
  if (set_) set_->remove(token_);
  set_.reset();
  token_ = 0;
}

bool McpSessionSet::join(const std::shared_ptr<McpSessionSet>& set, Ender ender, Membership& membership) {
  if (!set) return true;  // nothing to end them at exit
  std::uint64_t token = 0;
  {
    std::lock_guard lock(set->mutex_);
    // Checked under the same lock as the insertion, so a session is either refused or seen by
    // end_all.
    if (set->ended_) return false;
    token = set->next_token_++;
    set->enders_.emplace(token, std::move(ender));
  }
  // Assigned after the lock is released: the assignment resets the old membership, which may lock
  // this same mutex.
  membership = Membership(set, token);
  return true;
}

void McpSessionSet::end_all() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (auto& [token, ender] : enders_) ender();
}

bool McpSessionSet::ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

AppError mcp_session_ended_error() {
  return AppError::setup("Korvelt Terminal is closing; the MCP session was ended.");
}

void McpSessionSet::remove(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  enders_.erase(token);
}

}  // namespace korvelt
