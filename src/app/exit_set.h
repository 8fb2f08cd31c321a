#pragma once
// The exchanges with peers open at one time (MCP sessions, SFTP and FTP connections, HTTP
// exchanges), so that the program's exit ends them all at once instead of waiting on a
// peer that hangs: each exchange adds what ends it (a child's group killed, a socket shut
// down, a transfer cancelled) and removes it when it goes. Once end_all has run no
// exchange opens, and commands not yet started are answered with the closing error. One
// set for the program's life, held by the App. Safe from any thread; an ender runs under
// the set's lock, must be quick and must not touch the set.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/app_error.h"

namespace korvelt {

class ExitSet {
 public:
  using Ender = std::function<void()>;

  // Keeps the exchange in the set until dropped; movable, so an exchange may move with it.
  class Membership {
   public:
    Membership() = default;
    Membership(std::shared_ptr<ExitSet> set, std::uint64_t token) : set_(std::move(set)), token_(token) {}
    Membership(Membership&& other) noexcept;
    Membership& operator=(Membership&& other) noexcept;
    Membership(const Membership&) = delete;
    Membership& operator=(const Membership&) = delete;
    // Waits for an end_all in progress, so no ender runs once this returns.
    ~Membership() { reset(); }
    void reset();

   private:
    std::shared_ptr<ExitSet> set_;
    std::uint64_t token_ = 0;
  };

  // False when the set has ended: the program is closing and the exchange must not open.
  // A null set never ends.
  static bool join(const std::shared_ptr<ExitSet>& set, Ender ender, Membership& membership);

  void end_all();
  bool ended() const { return ended_.load(); }

 private:
  void remove(std::uint64_t token);

  std::mutex mutex_;
  std::map<std::uint64_t, Ender> enders_;
  std::uint64_t next_token_ = 1;
  std::atomic<bool> ended_ = false;
};

// SETUP: the answer to a command that had not started when the program began to close.
AppError program_closing_error();

}  // namespace korvelt
