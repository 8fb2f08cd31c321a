#pragma once
// Hands work to the GTK main thread from any thread; the only way shell code running on
// a worker touches the window or the web view.

#include <functional>

namespace korvelt::shell {

void run_on_main_thread(std::function<void()> task);

}  // namespace korvelt::shell
