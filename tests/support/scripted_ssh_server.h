#pragma once
// An SSH server of the tests' own on 127.0.0.1, for logins that no real server here can be
// made to ask: after the key exchange it refuses every method but keyboard-interactive and
// answers that with one round of `prompts` hidden prompts. Serves one connection at a time
// on a thread of its own until dropped; an ed25519 host key is made at construction.

#include <atomic>
#include <cstdint>
#include <thread>

#include "base/unique_fd.h"

namespace korvelt::testing_support {

class ScriptedSshServer {
 public:
  explicit ScriptedSshServer(int prompts);
  ~ScriptedSshServer();
  ScriptedSshServer(const ScriptedSshServer&) = delete;
  ScriptedSshServer& operator=(const ScriptedSshServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Keyboard-interactive rounds sent so far.
  int rounds_sent() const { return rounds_sent_.load(); }

 private:
  void serve();
  void serve_connection(int fd);

  int prompts_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connection_{-1};
  std::atomic<int> rounds_sent_{0};
  std::thread server_;
};

}  // namespace korvelt::testing_support
