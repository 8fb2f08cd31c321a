/*
 * Each call takes the one mutex and hands out copies or moved-out handles, never references into
 * the map, so callers work on sessions after the lock is gone.
 */
#include "services/ssh/session_registry.h"

namespace korvelt {

bool SessionRegistry::register_session(const SshSessionHandle& handle) {
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the insert, so once close() returns no later call can add a
  // session.
  if (closed_) return false;
  sessions_.insert_or_assign(handle.id(), handle);
  return true;
}

void SessionRegistry::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

std::optional<SshSessionHandle> SessionRegistry::find_session(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(std::string(id));
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

std::optional<SshSessionHandle> SessionRegistry::remove_session(std::string_view id) {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(std::string(id));
  if (it == sessions_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the map's element; of two racing callers, only one
  // gets the handle.
  SshSessionHandle handle = std::move(it->second);
  sessions_.erase(it);
  return handle;
}

std::vector<SessionInfo> SessionRegistry::list_sessions() const {
  std::lock_guard lock(mutex_);
  std::vector<SessionInfo> out;
  out.reserve(sessions_.size());
  for (const auto& [id, handle] : sessions_) out.push_back(handle.snapshot_session_info());
  return out;
}

std::vector<SshSessionHandle> SessionRegistry::handles() const {
  std::lock_guard lock(mutex_);
  std::vector<SshSessionHandle> out;
  out.reserve(sessions_.size());
  for (const auto& [id, handle] : sessions_) out.push_back(handle);
  return out;
}

void SessionRegistry::clear() {
  // Declared before the lock, so it is destroyed after the unlock and the handles' destructors run
  // without the mutex held.
  std::unordered_map<std::string, SshSessionHandle> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(sessions_);
}

}  // namespace korvelt
