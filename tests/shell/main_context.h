#pragma once
// Owns the default main context for a test, as the GTK main loop does in the program.

#include <glib.h>

#include <functional>

namespace korvelt::shell {

class MainContext {
 public:
  MainContext() { acquired_ = g_main_context_acquire(nullptr); }
  ~MainContext() {
    if (acquired_) g_main_context_release(nullptr);
  }
  MainContext(const MainContext&) = delete;
  MainContext& operator=(const MainContext&) = delete;

  bool acquired() const { return acquired_; }
  void run_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  }

 private:
  bool acquired_ = false;
};

}  // namespace korvelt::shell
