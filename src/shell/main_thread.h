#pragma once
// Hands work to the GTK main thread from any thread; the only way shell code running on
// a worker touches the window or the web view. Tasks run from the main loop in the order they
// were posted, never inside the caller.

#include <chrono>
#include <functional>

namespace korvelt::shell {

void run_on_main_thread(std::function<void()> task);
// The same once `delay` has passed (at once for no delay).
void run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace korvelt::shell
