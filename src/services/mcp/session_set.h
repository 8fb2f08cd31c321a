#pragma once
// The MCP sessions open at one time, so that the program's exit can end them all at once
// instead of waiting on a server that hangs: each session adds what ends it (a stdio
// server's group killed and its caller's wait freed, an HTTP exchange cancelled) and
// removes it when it goes. Once end_all has run no session opens. Safe from any thread;
// an ender runs under the set's lock and must not touch the set.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/app_error.h"

namespace korvelt {

class McpSessionSet {
 public:
  using Ender = std::function<void()>;

  // Keeps the session in the set until dropped; movable, so a session may move with it.
  class Membership {
   public:
    Membership() = default;
    Membership(std::shared_ptr<McpSessionSet> set, std::uint64_t token) : set_(std::move(set)), token_(token) {}
    Membership(Membership&& other) noexcept;
    Membership& operator=(Membership&& other) noexcept;
    Membership(const Membership&) = delete;
    Membership& operator=(const Membership&) = delete;
    // Waits for an end_all in progress, so no ender runs once this returns.
    ~Membership() { reset(); }
    void reset();

   private:
    std::shared_ptr<McpSessionSet> set_;
    std::uint64_t token_ = 0;
  };

  // False when the set has ended: the program is closing and the session must not open.
  static bool join(const std::shared_ptr<McpSessionSet>& set, Ender ender, Membership& membership);

  void end_all();
  bool ended();

 private:
  void remove(std::uint64_t token);

  std::mutex mutex_;
  std::map<std::uint64_t, Ender> enders_;
  std::uint64_t next_token_ = 1;
  bool ended_ = false;
};

// SETUP: what a session's caller gets when exit ended it, or when it would open after.
AppError mcp_session_ended_error();

}  // namespace korvelt
