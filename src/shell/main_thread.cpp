#include "main_thread.h"

#include <glib.h>

#include <exception>

#include "app/logger.h"

namespace korvelt::shell {

namespace {

// A task that throws is logged and dropped: nothing may unwind into the main loop.
gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (const std::exception& error) {
    log::error(log::target::kShell, "main-thread task failed", {{"error", error.what()}});
  } catch (...) {
    log::error(log::target::kShell, "main-thread task failed");
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_thread(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task,
                             new std::function<void()>(std::move(task)), free_task);
}

}  // namespace korvelt::shell
