#include "main_thread.h"

#include <glib.h>

#include <exception>

#include "base/logger.h"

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

void attach_task(GSource* source, std::function<void()> task) {
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), free_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

// Always queued, even from the main thread itself: a task posted by a running task (an event
// batch that leaves events behind) then runs after the tasks before it, not inside its caller.
void run_on_main_thread(std::function<void()> task) { attach_task(g_idle_source_new(), std::move(task)); }

void run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (delay.count() <= 0) return run_on_main_thread(std::move(task));
  attach_task(g_timeout_source_new(static_cast<guint>(delay.count())), std::move(task));
}

}  // namespace korvelt::shell
