#pragma once
// The live SSH sessions by id. Only a fully connected session is registered; it leaves
// only through ssh_disconnect or the exit. Safe from any thread: the lock is held for one
// map operation (or one walk of snapshots), never across a wait or a send.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/ssh/session_handle.h"

namespace korvelt {

class SessionRegistry {
 public:
  // False once the registry is closed: the caller still owns the session.
  bool register_session(const SshSessionHandle& handle);
  // At exit: nothing is registered any more.
  void close();
  std::optional<SshSessionHandle> find_session(std::string_view id) const;
  std::optional<SshSessionHandle> remove_session(std::string_view id);
  std::vector<SessionInfo> list_sessions() const;
  // Every handle, in the map's order, and an empty map afterwards.
  std::vector<SshSessionHandle> handles() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::unordered_map<std::string, SshSessionHandle> sessions_;
};

}  // namespace korvelt
